#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vorn. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: params
short_description: Keep a Vorn message modem's parameters as desired
description:
  - Compares the modem's parameters with the desired ones and stores them to
    the modem only when they differ, with C(merocli apply --if-different).
  - What is stored is the load's settings, the seven groups of the store
    sequence and the three settings the load leaves out, then a read-back
    that must match.
  - When nothing differs, nothing is sent after the probe and the task
    reports no change.
  - In check mode the modem is only compared (C(merocli diff)); nothing is
    sent after the probe.
  - In diff mode the fields that differ are shown before and after; passwords
    are masked.
version_added: 1.0.0
author:
  - MERO developers (!UNKNOWN)
extends_documentation_fragment:
  - vorn.mero.device
options:
  file:
    description:
      - A parameter-set file on the host the modem is attached to, as the
        console's C(Save As...) and C(merocli save) write it.
      - Every parameter of the file is compared and stored.
      - Mutually exclusive with I(params).
    type: path
  params:
    description:
      - The desired fields under the names of the facts (M(vorn.mero.facts));
        only the fields given are compared, and only they are stored.
      - Flags are booleans; every other field is the text or the item it is
        to have, as the facts show it.
      - The four passwords are never logged nor shown.
      - Mutually exclusive with I(file).
    type: dict
    suboptions:
      ALL.DialPrefix:
        description: The field ALL.DialPrefix, as its text or its item.
        type: str
      ALL.ModemName:
        description: The field ALL.ModemName, as its text or its item.
        type: str
      ALL.ModemNumber:
        description: The field ALL.ModemNumber, as its text or its item.
        type: str
      SMS.ServiceCentreNumber:
        description: The field SMS.ServiceCentreNumber, as its text or its item.
        type: str
      SMS.To:
        description: The field SMS.To, as its text or its item.
        type: str
      SMS.Type:
        description: The field SMS.Type, as its text or its item.
        type: str
      Express.Dial:
        description: The field Express.Dial, as its text or its item.
        type: str
      Express.To:
        description: The field Express.To, as its text or its item.
        type: str
      Express.From:
        description: The field Express.From, as its text or its item.
        type: str
      Fax.Dial:
        description: The field Fax.Dial, as its text or its item.
        type: str
      EMail.Dial:
        description: The field EMail.Dial, as its text or its item.
        type: str
      EMail.To:
        description: The field EMail.To, as its text or its item.
        type: str
      EMail.From:
        description: The field EMail.From, as its text or its item.
        type: str
      EMail.PPPUser:
        description: The field EMail.PPPUser, as its text or its item.
        type: str
      EMail.PPPPassword:
        description: The password EMail.PPPPassword; never logged nor shown.
        type: str
      EMail.SMTPMailserver:
        description: The field EMail.SMTPMailserver, as its text or its item.
        type: str
      EMail.PbS:
        description: The flag EMail.PbS.
        type: bool
      POP3.Dial:
        description: The field POP3.Dial, as its text or its item.
        type: str
      POP3.PPPUser:
        description: The field POP3.PPPUser, as its text or its item.
        type: str
      POP3.PPPPassword:
        description: The password POP3.PPPPassword; never logged nor shown.
        type: str
      POP3.Username:
        description: The field POP3.Username, as its text or its item.
        type: str
      POP3.Password:
        description: The password POP3.Password; never logged nor shown.
        type: str
      POP3.POP3Mailserver:
        description: The field POP3.POP3Mailserver, as its text or its item.
        type: str
      POP3.NoDeleteMsg:
        description: The flag POP3.NoDeleteMsg.
        type: bool
      TransMode.Enabled:
        description: The flag TransMode.Enabled.
        type: bool
      TransMode.Com:
        description: The field TransMode.Com, as its text or its item.
        type: str
      TransMode.Baudrate:
        description: The field TransMode.Baudrate, as its text or its item.
        type: str
      TransMode.DataBits:
        description: The field TransMode.DataBits, as its text or its item.
        type: str
      TransMode.Parity:
        description: The field TransMode.Parity, as its text or its item.
        type: str
      TransMode.StopBits:
        description: The field TransMode.StopBits, as its text or its item.
        type: str
      TransMode.Handshake:
        description: The field TransMode.Handshake, as its text or its item.
        type: str
      TransMode.Keep:
        description: The field TransMode.Keep, as its text or its item.
        type: str
      TransMode.Password:
        description: The password TransMode.Password; never logged nor shown.
        type: str
      Misc.Verbose:
        description: The flag Misc.Verbose.
        type: bool
      Misc.Speaker:
        description: The field Misc.Speaker, as its text or its item.
        type: str
      Misc.MSN:
        description: The field Misc.MSN, as its text or its item.
        type: str
      Misc.Answer:
        description: The flag Misc.Answer.
        type: bool
      Misc.Redial:
        description: The field Misc.Redial, as its text or its item.
        type: str
      Misc.RedialDelay:
        description: The field Misc.RedialDelay, as its text or its item.
        type: str
      Misc.DialPulse:
        description: The flag Misc.DialPulse.
        type: bool
      Misc.WaitForDialTone:
        description: The flag Misc.WaitForDialTone.
        type: bool
attributes:
  check_mode:
    support: full
    description: Compares only; nothing is sent after the probe.
  diff_mode:
    support: full
    description: The differing fields before and after, passwords masked.
notes:
  - A stored group that the modem does not confirm, or a read-back that
    differs from what was stored, fails the task.
'''

EXAMPLES = r'''
- name: Provision the modem from the shelf's parameter set
  vorn.mero.params:
    device: /dev/ttyUSB0
    speed: 19200
    file: /etc/mero/shelf.vnm

- name: Keep only the name and the POP3 account as desired
  vorn.mero.params:
    device: /dev/serial/by-id/usb-Vorn_Modem-if00
    params:
      ALL.ModemName: "Shelf 3"
      POP3.Username: "shelf3"
      POP3.Password: "{{ vault_pop3_password }}"
      Misc.Answer: false
'''

RETURN = r'''
differences:
  description:
    - The fields in which the modem differed from the desired parameters
      before the task, passwords masked.
  returned: always
  type: list
  elements: dict
  sample:
    - field: ALL.ModemName
      modem: "VORN"
      desired: "Shelf 3"
steps:
  description:
    - What was stored and the modem's verdict on each step, in the order
      they went out; empty when nothing differed or in check mode.
  returned: always
  type: list
  elements: dict
  sample:
    - step: store ALL
      answer: OK
read_back:
  description:
    - The fields that the modem read back otherwise than stored (C(field),
      C(file), C(modem)); empty when it read back as desired.
  returned: always
  type: list
  elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vorn.mero.plugins.module_utils.merocli import (
    FIELDS, MASK, SECRET_FIELDS, STATUS_FAILED, STATUS_OK, MeroCli, device_argument_spec, masked)


def params_spec():
    spec = {}
    for name, flag in FIELDS:
        option = dict(type='bool' if flag else 'str')
        if name in SECRET_FIELDS:
            option['no_log'] = True
        spec[name] = option
    return spec


def shown(difference, side):
    value = difference.get(side)
    field = difference.get('field')
    if field in SECRET_FIELDS:
        value = masked(field, value)
        # Two passwords that differ are both masked; mark the new one so that
        # the diff shows the line.
        if side == 'desired' and value == MASK and masked(field, difference.get('modem')) == MASK:
            value = MASK + ' (new)'
    return value


def main():
    argument_spec = device_argument_spec()
    argument_spec.update(
        file=dict(type='path'),
        params=dict(type='dict', options=params_spec()),
    )
    module = AnsibleModule(
        argument_spec=argument_spec,
        mutually_exclusive=[('file', 'params')],
        required_one_of=[('file', 'params')],
        supports_check_mode=True,
    )
    cli = MeroCli(module)

    if module.check_mode:
        args, accept = ['diff'], (STATUS_OK, STATUS_FAILED)
    else:
        args, accept = ['apply', '--if-different'], (STATUS_OK,)

    if module.params['file'] is not None:
        report = cli.run(args + [module.params['file']], accept)
    else:
        desired = dict((name, value) for name, value in module.params['params'].items() if value is not None)
        if not desired:
            module.fail_json(msg='params names no field to keep')
        report = cli.run_with_params(args, desired, accept)

    result = report.get('result') or {}
    differences = result.get('differences') or []
    for difference in differences:
        for side in ('modem', 'desired'):
            difference[side] = masked(difference.get('field'), difference.get(side))
    changed = bool(result.get('changed'))
    output = dict(changed=changed, differences=differences, steps=result.get('steps') or [],
                  read_back=result.get('read_back') or [])
    if module._diff:
        output['diff'] = dict(
            before=dict((d.get('field'), shown(d, 'modem')) for d in differences),
            after=dict((d.get('field'), shown(d, 'desired')) for d in differences),
            before_header='%s (modem)' % cli.device,
            after_header='%s (desired)' % cli.device,
        )
    module.exit_json(**output)


if __name__ == '__main__':
    main()
