#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vorn. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: setting
short_description: Keep one behaviour setting of a Vorn message modem
description:
  - Reads the setting with the probe and sends it with C(merocli set) only
    when the modem holds another value.
  - The names and values are those of C(merocli set); an empty I(value) means
    the default that an empty control sends (C(Off) for C(speaker), C(*) for
    C(msn), C(0) for C(redial), C(60) for C(redial-delay)).
version_added: 1.0.0
author:
  - MERO developers (!UNKNOWN)
extends_documentation_fragment:
  - vorn.mero.device
options:
  name:
    description:
      - The setting.
    type: str
    required: true
    choices: [speaker, msn, redial, redial-delay, auto-answer, dial-pulse, wait-for-dial-tone, verbose]
  value:
    description:
      - The value it is to have.
      - C(speaker) is one of C(Off), C(Min), C(Middle) and C(Max) (letter case
        is not minded); C(redial) is C(0) to C(9); C(redial-delay) one of the
        console's items from C(30) to C(300); C(msn) a text.
      - C(auto-answer), C(dial-pulse), C(wait-for-dial-tone) and C(verbose) are
        C(on) or C(off) (a boolean is taken as well).
    type: str
    required: true
attributes:
  check_mode:
    support: full
    description: Reads the setting and says whether it would be sent; sends nothing.
  diff_mode:
    support: full
    description: The setting's value before and after.
'''

EXAMPLES = r'''
- name: Turn the speaker down
  vorn.mero.setting:
    device: /dev/ttyUSB0
    name: speaker
    value: Min

- name: No automatic answer
  vorn.mero.setting:
    device: /dev/ttyUSB0
    name: auto-answer
    value: "off"
'''

RETURN = r'''
before:
  description: The setting's value as the probe read it (a flag as C(on) or C(off)).
  returned: success
  type: str
  sample: Middle
after:
  description: The value it is to have, as it is sent.
  returned: success
  type: str
  sample: Min
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vorn.mero.plugins.module_utils.merocli import MeroCli, device_argument_spec

# Each setting's field in the facts, and the value an empty one sends.
SETTINGS = {
    'speaker': ('Misc.Speaker', 'Off'),
    'msn': ('Misc.MSN', '*'),
    'redial': ('Misc.Redial', '0'),
    'redial-delay': ('Misc.RedialDelay', '60'),
    'auto-answer': ('Misc.Answer', None),
    'dial-pulse': ('Misc.DialPulse', None),
    'wait-for-dial-tone': ('Misc.WaitForDialTone', None),
    'verbose': ('Misc.Verbose', None),
}
FLAG_SETTINGS = ('auto-answer', 'dial-pulse', 'wait-for-dial-tone', 'verbose')
SPEAKER_ITEMS = ('Off', 'Min', 'Middle', 'Max')
ON_WORDS = ('on', 'true', 'yes', '1')
OFF_WORDS = ('off', 'false', 'no', '0')


def desired_value(module, name, value):
    """The value as merocli is to send it, or a failure for one it would refuse."""
    if name in FLAG_SETTINGS:
        word = value.strip().lower()
        if word in ON_WORDS:
            return 'on'
        if word in OFF_WORDS:
            return 'off'
        module.fail_json(msg='%s is on or off, not %r' % (name, value))
    if value == '':
        return SETTINGS[name][1]
    if name == 'speaker':
        for item in SPEAKER_ITEMS:
            if item.lower() == value.lower():
                return item
        module.fail_json(msg='speaker is one of %s, not %r' % (', '.join(SPEAKER_ITEMS), value))
    return value


def current_value(name, value):
    if isinstance(value, bool):
        return 'on' if value else 'off'
    return '' if value is None else str(value)


def main():
    argument_spec = device_argument_spec()
    argument_spec.update(
        name=dict(type='str', required=True, choices=sorted(SETTINGS)),
        value=dict(type='str', required=True),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    name = module.params['name']
    after = desired_value(module, name, module.params['value'])

    cli = MeroCli(module)
    parameters = cli.probe().get('parameters') or {}
    field = SETTINGS[name][0]
    if field not in parameters:
        module.fail_json(msg='The probe of %s reported no %s' % (cli.device, field))
    before = current_value(name, parameters[field])
    if name == 'speaker':
        changed = before.lower() != after.lower()
    else:
        changed = before != after

    output = dict(changed=changed, before=before, after=after)
    if changed and module._diff:
        output['diff'] = dict(before='%s: %s\n' % (name, before), after='%s: %s\n' % (name, after))
    if changed and not module.check_mode:
        cli.run(['set', name, after])
    module.exit_json(**output)


if __name__ == '__main__':
    main()
