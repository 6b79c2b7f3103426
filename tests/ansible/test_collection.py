#!/usr/bin/python3
"""The collection vorn.mero, built and installed as an operator would, run by
Ansible against simulated modems on pseudo-terminals of this host.

usage: test_collection.py --source DIR --simmodem PATH --merocli PATH [unittest arguments]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mero_rig  # noqa: E402

CONFIG = {}
HERE = os.path.dirname(os.path.abspath(__file__))

# The passwords the simulated modem starts with, and those the tests set.
MODEM_PASSWORDS = ('ppp-secret', 'pop-secret')
TEST_PASSWORDS = ('new-pop-secret', 'tm-pass-7', 'dict-pop-pass')


def leaked_passwords(text):
    found = [p for p in MODEM_PASSWORDS + TEST_PASSWORDS if p in text]
    # The simulated modem's TransMode password is the bare word.
    if re.search(r'(?<![-\w])secret(?![-\w])', text):
        found.append('secret')
    return found


def merocli(*args, env=None):
    return subprocess.run([CONFIG['merocli']] + list(args), env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


class Collection(unittest.TestCase):
    """The collection itself: its checks, its archive, its documentation."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='mero-ansible-')
        cls.collections = mero_rig.install_collection(CONFIG['source'], cls.scratch)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_ansible_test_sanity(self):
        # ansible-test wants the collection at ansible_collections/NAMESPACE/NAME.
        tree = os.path.join(self.scratch, 'sanity', 'ansible_collections', 'vorn', 'mero')
        shutil.copytree(CONFIG['source'], tree)
        # ansible-test takes its files from the version control around them:
        # a repository of the copy's own, rather than the one a scratch folder
        # may lie in, where the copy is not tracked.
        for git in (['init', '-q'], ['add', '-A']):
            subprocess.run(['git'] + git, cwd=tree, check=True)
        run = subprocess.run(['/usr/bin/python3', os.path.join(HERE, 'ansible_test_offline.py'), 'sanity',
                              '--python', '3.11', '--color', 'no'],
                             cwd=tree, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        # Every test ran: none was skipped for want of its checker.
        self.assertNotIn('skipping', run.stdout.lower(), run.stdout)
        for test in ('validate-modules', 'pylint', 'pep8', 'yamllint', 'import', 'ansible-doc'):
            self.assertIn('Running sanity test "%s"' % test, run.stdout)

    def test_ansible_lint(self):
        tree = os.path.join(self.scratch, 'lint', 'ansible_collections', 'vorn', 'mero')
        shutil.copytree(CONFIG['source'], tree)
        env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=self.collections, NO_COLOR='1')
        run = subprocess.run(['ansible-lint', '--offline', '--nocolor', '-p'], cwd=tree, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn('Passed with production profile', run.stdout)

    def test_ansible_doc_of_installed_modules(self):
        env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=self.collections, ANSIBLE_NOCOLOR='1')
        for module, option in (('facts', 'device'), ('params', 'params'), ('time', 'tolerance'),
                               ('setting', 'value')):
            run = subprocess.run(['ansible-doc', 'vorn.mero.' + module], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
            self.assertEqual(run.returncode, 0, run.stdout)
            for part in ('OPTIONS', 'EXAMPLES', 'RETURN VALUES', option):
                self.assertIn(part, run.stdout, module)

    def test_readme_shows_the_provisioning_playbook(self):
        with open(os.path.join(CONFIG['source'], 'playbooks', 'provision.yml')) as playbook:
            text = playbook.read()
        with open(os.path.join(CONFIG['source'], 'README.md')) as readme:
            self.assertIn(text, readme.read())


class Modems(unittest.TestCase):
    """Playbooks against three simulated modems, one local host each."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='mero-ansible-')
        cls.collections = mero_rig.install_collection(CONFIG['source'], cls.scratch)
        cls.env = mero_rig.ansible_environment(cls.scratch, cls.collections,
                                               os.path.dirname(CONFIG['merocli']))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.folder = os.path.join(self.scratch, self.id().rsplit('.', 1)[-1])
        self.modems = mero_rig.Modems(CONFIG['simmodem'], self.folder, 3)
        self.addCleanup(self.modems.stop)
        self.inventory = os.path.join(self.folder, 'inventory')
        mero_rig.write_inventory(self.inventory, self.modems.devices)

    def playbook(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, 'w') as out:
            out.write(text)
        return path

    def run_playbook(self, playbook, *args):
        return mero_rig.run_playbook(playbook, self.inventory, self.env, self.folder, *args)

    def assert_only_probes(self, since, which=(0, 1, 2)):
        for index in which:
            lines = self.modems.received(index, since)
            self.assertTrue(lines, 'modem%d received nothing' % (index + 1))
            self.assertEqual([line for line in lines if not mero_rig.is_probe_line(line)], [],
                             'modem%d' % (index + 1))

    def desired_parameter_set(self):
        """The simulated modem's parameters with another name and other passwords."""
        base = os.path.join(self.folder, 'base.vnm')
        run = merocli('-d', self.modems.devices[0], '-b', '19200', 'save', base, env=self.env)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(base, newline='') as saved:
            text = saved.read()
        for old, new in (('ModemName:VORN-SIM', 'ModemName:SHELF-A'),
                         ('; Password:pop-secret;', '; Password:new-pop-secret;'),
                         (';Password:secret"', ';Password:tm-pass-7"')):
            self.assertIn(old, text)
            text = text.replace(old, new)
        # Where the provisioning playbook keeps it: a folder for its owner only.
        os.mkdir(os.path.join(self.folder, 'shelf'), 0o700)
        desired = os.path.join(self.folder, 'shelf', 'shelf.vnm')
        with open(os.open(desired, os.O_WRONLY | os.O_CREAT, 0o600), 'w', newline='') as out:
            out.write(text)
        return desired

    def test_provision_stores_only_where_the_modem_differs(self):
        desired = self.desired_parameter_set()
        # The first modem holds the set already.
        run = merocli('-d', self.modems.devices[0], '-b', '19200', 'apply', desired, env=self.env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        playbook = os.path.join(CONFIG['source'], 'playbooks', 'provision.yml')
        extra = ['-e', 'mero_parameter_set=%s mero_parameter_set_on_host=%s' % (desired, desired), '--forks', '3']

        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--check', '--diff', *extra)
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (0, 0), 'modem2': (1, 0), 'modem3': (1, 0)}, output)
        self.assertEqual(leaked_passwords(output), [], output)
        self.assert_only_probes(since)

        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--diff', *extra)
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (0, 0), 'modem2': (1, 0), 'modem3': (1, 0)}, output)
        self.assertEqual(leaked_passwords(output), [], output)
        self.assertIn('SHELF-A', output)
        self.assert_only_probes(since, which=(0,))
        for index in (1, 2):
            self.assertTrue(any('ModemName:SHELF-A' in line for line in self.modems.received(index, since)))

        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--diff', *extra)
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (0, 0), 'modem2': (0, 0), 'modem3': (0, 0)}, output)
        self.assert_only_probes(since)

    def test_check_mode_compares_and_sends_nothing_after_the_probe(self):
        playbook = self.playbook('check.yml', '''---
- hosts: modems
  gather_facts: false
  tasks:
    - vorn.mero.params:
        device: "{{ mero_devices[0] }}"
        speed: "{{ mero_speed }}"
        params:
          ALL.ModemName: CHECKED
          POP3.Password: new-pop-secret
          TransMode.Password: secret
          Misc.Answer: true
''')
        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--check', '--diff', '-v')
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (1, 0), 'modem2': (1, 0), 'modem3': (1, 0)}, output)
        self.assertIn('CHECKED', output)
        self.assertIn('POP3.Password', output)
        # The fields that are as the modem has them are not shown.
        self.assertNotIn('TransMode.Password', output)
        self.assertNotIn('Misc.Answer', output)
        self.assertEqual(leaked_passwords(output), [], output)
        self.assert_only_probes(since)

    def test_params_from_a_dict_are_kept_and_passwords_never_shown(self):
        playbook = self.playbook('dict.yml', '''---
- hosts: modems
  gather_facts: false
  vars:
    pop3_password: dict-pop-pass
  tasks:
    - vorn.mero.params:
        device: "{{ mero_devices[0] }}"
        speed: "{{ mero_speed }}"
        params:
          ALL.ModemName: DICT-NAME
          POP3.Password: "{{ pop3_password }}"
          Misc.Answer: false
      register: stored
    - ansible.builtin.debug:
        var: stored
''')
        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--diff', '-v')
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (1, 0), 'modem2': (1, 0), 'modem3': (1, 0)}, output)
        self.assertEqual(leaked_passwords(output), [], output)
        for index in range(3):
            lines = self.modems.received(index, since)
            self.assertTrue(any('ModemName:DICT-NAME' in line for line in lines), lines)
            self.assertTrue(any('Password:dict-pop-pass' in line for line in lines), lines)

        probe = merocli('-j', '-d', self.modems.devices[2], '-b', '19200', 'probe', env=self.env)
        parameters = json.loads(probe.stdout.splitlines()[-1])['result']['parameters']
        self.assertEqual((parameters['ALL.ModemName'], parameters['Misc.Answer']), ('DICT-NAME', False))

        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--diff')
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (0, 0), 'modem2': (0, 0), 'modem3': (0, 0)}, output)
        self.assert_only_probes(since)

    def test_clock_settings_and_facts(self):
        playbook = self.playbook('clock.yml', '''---
- hosts: modems
  gather_facts: false
  tasks:
    - vorn.mero.time:
        device: "{{ mero_devices[0] }}"
        speed: "{{ mero_speed }}"
        tolerance: 2
        zone: "+0100"
    - vorn.mero.setting:
        device: "{{ mero_devices[0] }}"
        speed: "{{ mero_speed }}"
        name: speaker
        value: min
    - vorn.mero.setting:
        device: "{{ mero_devices[0] }}"
        speed: "{{ mero_speed }}"
        name: auto-answer
        value: off
    - vorn.mero.facts:
        device: "{{ mero_devices[0] }}"
        speed: "{{ mero_speed }}"
    - ansible.builtin.assert:
        that:
          - ansible_facts.mero[mero_devices[0]].parameters['Misc.Speaker'] == 'Min'
          - not ansible_facts.mero[mero_devices[0]].parameters['Misc.Answer']
          - ansible_facts.mero[mero_devices[0]].parameters['POP3.Password'] == '********'
          - ansible_facts.mero[mero_devices[0]].clock.offset_seconds | abs <= 2
      when: not ansible_check_mode
''')
        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--check', '--diff')
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (3, 0), 'modem2': (3, 0), 'modem3': (3, 0)}, output)
        self.assertIn('-speaker: Middle', output)
        self.assertIn('+speaker: Min', output)
        self.assert_only_probes(since)

        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--diff')
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (3, 0), 'modem2': (3, 0), 'modem3': (3, 0)}, output)
        sent = [line for line in self.modems.received(0, since) if not mero_rig.is_probe_line(line)]
        self.assertEqual(len(sent), 3, sent)
        self.assertIn('AT+T Speaker="Min"', sent)
        self.assertIn('AT+T Answer="Off"', sent)
        self.assertTrue(any(line.startswith('AT+T TIME=') and line.endswith('+0100"') for line in sent), sent)

        since = self.modems.mark()
        status, output, recap = self.run_playbook(playbook, '--diff')
        self.assertEqual(status, 0, output)
        self.assertEqual(recap, {'modem1': (0, 0), 'modem2': (0, 0), 'modem3': (0, 0)}, output)
        self.assert_only_probes(since)

    def ad_hoc(self, module, **arguments):
        run = subprocess.run(['ansible', 'modem1', '-i', self.inventory, '-m', module, '-a', json.dumps(arguments)],
                             env=self.env, cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
        return run.returncode, run.stdout

    def test_merocli_failures_are_named(self):
        missing = os.path.join(self.folder, 'no-such-device')
        status, output = self.ad_hoc('vorn.mero.facts', device=missing)
        self.assertNotEqual(status, 0, output)
        self.assertIn('The device %s could not be opened' % missing, output)

        silent = mero_rig.Modems(CONFIG['simmodem'], os.path.join(self.folder, 'silent'), 1, ['--fault', 'silent'])
        self.addCleanup(silent.stop)
        status, output = self.ad_hoc('vorn.mero.params', device=silent.devices[0], speed=19200,
                                     params={'ALL.ModemName': 'X'})
        self.assertNotEqual(status, 0, output)
        self.assertIn('No modem answered on %s' % silent.devices[0], output)

        # A value merocli would refuse fails before the modem is opened.
        since = self.modems.mark()
        status, output = self.ad_hoc('vorn.mero.setting', device=self.modems.devices[0], name='speaker',
                                     value='loud')
        self.assertNotEqual(status, 0, output)
        self.assertIn('speaker is one of Off, Min, Middle, Max', output)
        self.assertEqual(self.modems.received(0, since), [])

        status, output = self.ad_hoc('vorn.mero.params', device=self.modems.devices[0],
                                     params={'ALL.NoSuchField': 'X'})
        self.assertNotEqual(status, 0, output)
        self.assertIn('ALL.NoSuchField', output)
        self.assertEqual(self.modems.received(0, since), [])

        status, output = self.ad_hoc('vorn.mero.facts', device=self.modems.devices[0], merocli=missing)
        self.assertNotEqual(status, 0, output)
        self.assertIn('merocli was not found', output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--simmodem', required=True)
    parser.add_argument('--merocli', required=True)
    options, rest = parser.parse_known_args()
    CONFIG.update(source=os.path.abspath(options.source), simmodem=os.path.abspath(options.simmodem),
                  merocli=os.path.abspath(options.merocli))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
