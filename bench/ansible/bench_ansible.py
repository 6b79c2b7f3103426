#!/usr/bin/python3
"""The provisioning playbook over 16 simulated modems (one local host each,
forks 16) beside one merocli probe of one modem, all from the same run.

usage: bench/ansible/bench_ansible.py [BUILD_DIR [RUNS]]

BUILD_DIR is a build with the simulated modem (build/release by default);
RUNS how often the second run and the probe are repeated (3), the median
shown. The first run stores the parameter set on all 16 modems; the second
finds nothing to store and sends nothing but the probes. Both include
Ansible's own start, as an operator's run does."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'ansible'))
import mero_rig  # noqa: E402

MODEMS = 16


def timed(command, **kwargs):
    start = time.monotonic()
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    seconds = time.monotonic() - start
    return seconds, run


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'release'))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    merocli = os.path.join(build, 'cli', 'merocli')
    simmodem = os.path.join(build, 'simmodem', 'vorn-simmodem')
    scratch = tempfile.mkdtemp(prefix='mero-bench-ansible-')
    modems = None
    try:
        collections = mero_rig.install_collection(os.path.join(ROOT, 'ansible'), scratch)
        env = mero_rig.ansible_environment(scratch, collections, os.path.dirname(merocli))
        modems = mero_rig.Modems(simmodem, os.path.join(scratch, 'modems'), MODEMS)
        inventory = os.path.join(scratch, 'inventory')
        mero_rig.write_inventory(inventory, modems.devices)

        # The parameter set: the simulated modem's own with another name, so
        # that every modem differs from it at first.
        base = os.path.join(scratch, 'base.vnm')
        subprocess.run([merocli, '-d', modems.devices[0], '-b', '19200', 'save', base], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(base, newline='') as saved:
            text = saved.read().replace('ModemName:VORN-SIM', 'ModemName:BENCH')
        os.mkdir(os.path.join(scratch, 'shelf'), 0o700)
        shelf = os.path.join(scratch, 'shelf', 'shelf.vnm')
        with open(os.open(shelf, os.O_WRONLY | os.O_CREAT, 0o600), 'w', newline='') as out:
            out.write(text)

        playbook = [
            'ansible-playbook', '-i', inventory, os.path.join(ROOT, 'ansible', 'playbooks', 'provision.yml'),
            '--forks', str(MODEMS), '-e', 'mero_parameter_set=%s mero_parameter_set_on_host=%s' % (shelf, shelf)]

        first, run = timed(playbook, env=env, cwd=scratch)
        recap = dict((m.group(1), int(m.group(3))) for m in mero_rig.RECAP.finditer(run.stdout))
        if run.returncode != 0 or sorted(recap.values()) != [1] * MODEMS:
            sys.exit('the first run did not store the set on every modem:\n' + run.stdout)

        seconds = []
        for _ in range(runs):
            since = modems.mark()
            second, run = timed(playbook, env=env, cwd=scratch)
            recap = dict((m.group(1), int(m.group(3))) for m in mero_rig.RECAP.finditer(run.stdout))
            if run.returncode != 0 or sorted(recap.values()) != [0] * MODEMS:
                sys.exit('the second run changed something:\n' + run.stdout)
            for index in range(MODEMS):
                sent = [line for line in modems.received(index, since) if not mero_rig.is_probe_line(line)]
                if sent:
                    sys.exit('the second run sent modem%d %r' % (index + 1, sent))
            seconds.append(second)

        probes = []
        for _ in range(runs):
            probe, run = timed([merocli, '-d', modems.devices[0], '-b', '19200', 'probe'], env=env)
            if run.returncode != 0:
                sys.exit('the probe failed:\n' + run.stdout)
            probes.append(probe)

        anchor = statistics.median(probes)
        second = statistics.median(seconds)
        print('merocli probe of one modem (anchor)             %7.2f s' % anchor)
        print('playbook, first run, %d modems, forks %d         %7.2f s  (%.2f x the probe)'
              % (MODEMS, MODEMS, first, first / anchor))
        print('playbook, second run, %d modems, forks %d        %7.2f s  (%.2f x the probe; goal <= 3 x)'
              % (MODEMS, MODEMS, second, second / anchor))
        print('  second runs: %s s; probes: %s s' % (', '.join('%.2f' % s for s in seconds),
                                                     ', '.join('%.2f' % s for s in probes)))
    finally:
        if modems:
            modems.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
