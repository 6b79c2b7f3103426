# -*- coding: utf-8 -*-
# Copyright 2026 Vorn. All rights reserved.

# What the modules share: the options that name the modem, the call of
# merocli with its machine-readable output, and the failures its exit
# statuses stand for. The modem is never spoken to from Python: every exchange
# is merocli's own.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import tempfile

# The speeds merocli takes, in bit/s.
SPEEDS = [110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 230400, 460800]

# The four password fields; merocli shows them as MASK unless told otherwise,
# and so does every module, in its results and in its diff.
SECRET_FIELDS = ('EMail.PPPPassword', 'POP3.PPPPassword', 'POP3.Password', 'TransMode.Password')
MASK = '********'

# The parameters as the probe names them, in the pages' order: True for a
# flag (a JSON boolean), False for a text or a choice's item.
FIELDS = (
    ('ALL.DialPrefix', False), ('ALL.ModemName', False), ('ALL.ModemNumber', False),
    ('SMS.ServiceCentreNumber', False), ('SMS.To', False), ('SMS.Type', False),
    ('Express.Dial', False), ('Express.To', False), ('Express.From', False),
    ('Fax.Dial', False),
    ('EMail.Dial', False), ('EMail.To', False), ('EMail.From', False), ('EMail.PPPUser', False),
    ('EMail.PPPPassword', False), ('EMail.SMTPMailserver', False), ('EMail.PbS', True),
    ('POP3.Dial', False), ('POP3.PPPUser', False), ('POP3.PPPPassword', False), ('POP3.Username', False),
    ('POP3.Password', False), ('POP3.POP3Mailserver', False), ('POP3.NoDeleteMsg', True),
    ('TransMode.Enabled', True), ('TransMode.Com', False), ('TransMode.Baudrate', False),
    ('TransMode.DataBits', False), ('TransMode.Parity', False), ('TransMode.StopBits', False),
    ('TransMode.Handshake', False), ('TransMode.Keep', False), ('TransMode.Password', False),
    ('Misc.Verbose', True), ('Misc.Speaker', False), ('Misc.MSN', False), ('Misc.Answer', True),
    ('Misc.Redial', False), ('Misc.RedialDelay', False), ('Misc.DialPulse', True),
    ('Misc.WaitForDialTone', True),
)

# merocli's exit statuses that the modules tell apart.
STATUS_OK = 0
STATUS_FAILED = 1
STATUS_USAGE = 2
STATUS_NO_DEVICE = 3
STATUS_NO_MODEM = 4
STATUS_NO_ANSWER = 5
STATUS_SIGNALS = {129: 'SIGHUP', 130: 'SIGINT', 143: 'SIGTERM'}


def device_argument_spec():
    """The options every module takes, to be extended by its own."""
    return dict(
        device=dict(type='str', required=True),
        speed=dict(type='int', choices=SPEEDS),
        merocli=dict(type='path'),
    )


def masked(field, value):
    """A field's value as it may be shown: a password that is set is masked."""
    if field in SECRET_FIELDS and value not in (None, ''):
        return MASK
    return value


def _messages(report):
    """merocli's messages, each with the console's explanation and the
    system's reason where it gave them."""
    errors = (report.get('errors') or []) if isinstance(report, dict) else []
    texts = []
    for error in errors:
        if not isinstance(error, dict):
            texts.append(str(error))
            continue
        parts = [error[key].rstrip('.') for key in ('message', 'explanation', 'reason') if error.get(key)]
        text = '; '.join(parts)
        if error.get('field'):
            text = '%s: %s' % (error['field'], text)
        texts.append(text)
    return [text for text in texts if text]


class MeroCli(object):
    """One modem, as merocli reaches it on this host."""

    def __init__(self, module):
        self.module = module
        self.device = module.params['device']
        self.speed = module.params.get('speed')
        program = module.params.get('merocli')
        if program:
            if not os.path.isfile(program) or not os.access(program, os.X_OK):
                module.fail_json(msg='merocli was not found as an executable program at %s' % program)
            self.program = program
        else:
            self.program = module.get_bin_path('merocli', required=True)

    def command(self, args):
        command = [self.program, '--json', '--device', self.device]
        if self.speed:
            command += ['--speed', str(self.speed)]
        return command + list(args)

    def run(self, args, accept=(STATUS_OK,)):
        """Runs one merocli command and returns its report (the JSON object
        for this device); any status not in accept fails the task with the
        reason merocli gave."""
        command = self.command(args)
        rc, out, err = self.module.run_command(command)
        report = self._report(out)
        if report is None:
            self.module.fail_json(
                msg='merocli gave no report for %s (exit status %d)%s'
                    % (self.device, rc, ': ' + err.strip() if err.strip() else ''),
                rc=rc, stderr=err, cmd=command)
        status = report.get('status', rc)
        if status not in accept:
            self.fail(report, status, err, command)
        return report

    def run_with_params(self, args, params, accept=(STATUS_OK,)):
        """Runs a command that takes --params: the fields go to merocli in a
        file that only its owner can read (it may hold passwords), removed
        afterwards."""
        handle, path = tempfile.mkstemp(prefix='mero-params-', suffix='.json', dir=self.module.tmpdir)
        try:
            with os.fdopen(handle, 'w') as out:
                json.dump(params, out)
            return self.run(list(args) + ['--params', path], accept)
        finally:
            os.unlink(path)

    def probe(self):
        """The probe's result: the parameters (passwords masked) and the clock."""
        return self.run(['probe'])['result'] or {}

    def _report(self, out):
        # One object a line; with one device the last line is its report.
        for line in reversed(out.splitlines()):
            line = line.strip()
            if not line:
                continue
            try:
                report = json.loads(line)
            except ValueError:
                continue
            if isinstance(report, dict) and 'status' in report:
                return report
        return None

    def fail(self, report, status, err, command):
        messages = _messages(report)
        reason = '; '.join(messages) or err.strip()
        if status == STATUS_NO_DEVICE:
            msg = 'The device %s could not be opened' % self.device
        elif status == STATUS_NO_MODEM:
            msg = 'No modem answered on %s' % self.device
        elif status == STATUS_USAGE:
            msg = 'merocli refused the call for %s' % self.device
        elif status == STATUS_NO_ANSWER:
            msg = 'The modem on %s did not answer a command' % self.device
        elif status == STATUS_FAILED:
            msg = 'The modem on %s refused a command or read back differently' % self.device
        elif status in STATUS_SIGNALS:
            msg = 'merocli was ended by %s on %s' % (STATUS_SIGNALS[status], self.device)
        else:
            msg = 'merocli failed on %s with exit status %d' % (self.device, status)
        if reason:
            msg += ': ' + reason
        self.module.fail_json(msg=msg, status=status, errors=messages, result=report.get('result'),
                              stderr=err, cmd=command)
