"""What the collection's tests and its benchmark share: simulated modems on
pseudo-terminals of this host, the collection built and installed into a
scratch folder, an inventory of local hosts, and ansible-playbook runs."""

import os
import re
import shutil
import subprocess
import time

# The lines of the probe: closing any dialogue, the check that a modem
# answers, the switch to the extended commands, the echo, then the queries.
PROBE_LINES = {'<ESC>', '<Ctrl-Z>', 'AT', 'AT+VORN=2', 'AT+T ECHO="ON"', 'AT+T SEND=?'}
QUERY = re.compile(r'^AT\+T [A-Z]+\?$')
RECEIVED = 'vorn-simmodem: <- '


def is_probe_line(line):
    return line in PROBE_LINES or QUERY.match(line) is not None


class Modems:
    """Simulated modems, each printing what it receives into a record file."""

    def __init__(self, simmodem, folder, count, extra=()):
        self.folder = folder
        self.devices = []
        self.records = []
        self.processes = []
        os.makedirs(folder, exist_ok=True)
        for index in range(count):
            device = os.path.join(folder, 'modem%d' % (index + 1))
            record = device + '.record'
            with open(record, 'wb') as out:
                process = subprocess.Popen([simmodem, '--link', device, '--verbose'] + list(extra),
                                           stdout=subprocess.DEVNULL, stderr=out)
            self.devices.append(device)
            self.records.append(record)
            self.processes.append(process)
        deadline = time.monotonic() + 10
        while not all(os.path.exists(d) for d in self.devices):
            if time.monotonic() > deadline or any(p.poll() is not None for p in self.processes):
                self.stop()
                raise RuntimeError('the simulated modems did not start in %s' % folder)
            time.sleep(0.02)

    def mark(self):
        """Where each record ends now; received() reads what came after."""
        return [os.path.getsize(r) for r in self.records]

    def received(self, index, since):
        with open(self.records[index], 'rb') as record:
            record.seek(since[index])
            text = record.read().decode('utf-8', 'replace')
        return [line[len(RECEIVED):] for line in text.splitlines() if line.startswith(RECEIVED)]

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def install_collection(source, scratch):
    """Builds the collection from its source folder and installs the archive
    into scratch/collections, as an operator would; returns that folder."""
    dist = os.path.join(scratch, 'dist')
    collections = os.path.join(scratch, 'collections')
    shutil.rmtree(dist, ignore_errors=True)
    shutil.rmtree(collections, ignore_errors=True)
    os.makedirs(dist)
    subprocess.run(['ansible-galaxy', 'collection', 'build', source, '--output-path', dist],
                   check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=scratch)
    archives = [name for name in os.listdir(dist) if name.endswith('.tar.gz')]
    if len(archives) != 1:
        raise RuntimeError('the build left %r in %s' % (archives, dist))
    subprocess.run(['ansible-galaxy', 'collection', 'install', '--offline', '-p', collections,
                    os.path.join(dist, archives[0])],
                   check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=scratch)
    return collections


def write_inventory(path, devices, speed=19200):
    """One local host per modem, as modems attached to separate hosts are."""
    with open(path, 'w') as out:
        out.write('[modems]\n')
        for index, device in enumerate(devices):
            out.write('modem%d mero_devices=\'["%s"]\'\n' % (index + 1, device))
        out.write('\n[modems:vars]\nansible_host=localhost\nansible_connection=local\n'
                  'ansible_python_interpreter=/usr/bin/python3\nmero_speed=%d\n' % speed)


def ansible_environment(scratch, collections, merocli_dir):
    # A configuration of its own, so that none of the user's or the system's applies.
    config = os.path.join(scratch, 'ansible.cfg')
    with open(config, 'w') as out:
        out.write('[defaults]\n')
    env = dict(os.environ)
    env.update({
        'ANSIBLE_COLLECTIONS_PATH': collections,
        'ANSIBLE_COLLECTIONS_SCAN_SYS_PATH': 'False',
        'ANSIBLE_LOCAL_TEMP': os.path.join(scratch, 'ansible-local'),
        'ANSIBLE_REMOTE_TEMP': os.path.join(scratch, 'ansible-remote'),
        'ANSIBLE_RETRY_FILES_ENABLED': 'False',
        'ANSIBLE_NOCOLOR': 'True',
        'ANSIBLE_FORCE_COLOR': 'False',
        'ANSIBLE_CONFIG': config,
        'ANSIBLE_HOST_PATTERN_MISMATCH': 'error',
        'MERO_LOCK_DIR': os.path.join(scratch, 'locks'),
        'PATH': merocli_dir + os.pathsep + env.get('PATH', '/usr/bin:/bin'),
    })
    os.makedirs(env['MERO_LOCK_DIR'], exist_ok=True)
    return env


RECAP = re.compile(r'^(\S+)\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)', re.M)


def run_playbook(playbook, inventory, env, cwd, *args):
    """Runs ansible-playbook; returns (exit status, output, {host: (changed, failed)})."""
    result = subprocess.run(['ansible-playbook', '-i', inventory, playbook] + list(args),
                            env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    recap = dict((m.group(1), (int(m.group(3)), int(m.group(5)) + int(m.group(4))))
                 for m in RECAP.finditer(result.stdout))
    return result.returncode, result.stdout, recap
