#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vorn. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: facts
short_description: Read a Vorn message modem's parameters and clock as facts
description:
  - Probes the modem with C(merocli probe) and returns what it read as the
    facts C(ansible_facts.mero.<device>), keyed by the device's path.
  - Sends nothing but the probe's queries; changes nothing.
  - Passwords are masked as C(********) (an empty one stays empty).
  - Each call sets C(ansible_facts.mero) anew, holding the one device it
    probed; register the result to keep several devices of one host.
version_added: 1.0.0
author:
  - MERO developers (!UNKNOWN)
extends_documentation_fragment:
  - vorn.mero.device
attributes:
  check_mode:
    support: full
    description: Reads the modem as in a normal run; nothing is changed either way.
  diff_mode:
    support: none
    description: Changes nothing, so there is nothing to show.
'''

EXAMPLES = r'''
- name: Read the modem on the first USB serial adapter
  vorn.mero.facts:
    device: /dev/ttyUSB0
    speed: 19200

- name: Show its name and how far its clock is off
  ansible.builtin.debug:
    msg: >-
      {{ ansible_facts.mero['/dev/ttyUSB0'].parameters['ALL.ModemName'] }}
      is {{ ansible_facts.mero['/dev/ttyUSB0'].clock.offset_seconds }} s off
'''

RETURN = r'''
ansible_facts:
  description: The modem's facts.
  returned: success
  type: complex
  contains:
    mero:
      description:
        - One entry, under the path of the device as given, with the keys
          C(parameters) and C(clock).
        - C(parameters) holds every parameter under its stable name
          (C(ALL.ModemName), C(SMS.To), C(Misc.Speaker), ...), flags as
          booleans, passwords masked.
        - C(clock) holds the modem's clock C(modem) (YYYY-MM-DDTHH:MM:SS), its
          C(zone) as the modem reports it and C(offset_seconds), the modem's
          clock minus the host's.
      type: dict
      returned: success
      sample:
        /dev/ttyUSB0:
          parameters:
            ALL.ModemName: "Shelf 3"
            Misc.Speaker: "Middle"
            Misc.Answer: false
            POP3.Password: "********"
          clock:
            modem: "2026-12-21T04:20:00"
            zone: "+0100"
            offset_seconds: -2
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vorn.mero.plugins.module_utils.merocli import MeroCli, device_argument_spec


def main():
    module = AnsibleModule(argument_spec=device_argument_spec(), supports_check_mode=True)
    cli = MeroCli(module)
    result = cli.probe()
    facts = {
        'parameters': result.get('parameters', {}),
        'clock': result.get('clock'),
    }
    module.exit_json(changed=False, ansible_facts={'mero': {cli.device: facts}})


if __name__ == '__main__':
    main()
