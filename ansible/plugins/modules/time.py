#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vorn. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: time
short_description: Keep a Vorn message modem's clock with the host's
description:
  - Reads the modem's clock with the probe and sets it to the host's present
    moment (C(merocli time set --now)) only when it is more than I(tolerance)
    seconds off, or when its zone is not I(zone).
  - The time is set as a clock in the zone shows it; the host's own zone does
    not matter.
version_added: 1.0.0
author:
  - MERO developers (!UNKNOWN)
extends_documentation_fragment:
  - vorn.mero.device
options:
  tolerance:
    description:
      - How many seconds the modem's clock may be off the host's, either way,
        without being set.
    type: int
    default: 2
  zone:
    description:
      - The zone the modem is to keep, one of the Set Time dialog's list from
        C(-1200) to C(+1200) (C(+0100), C(-0330)).
      - Without it, the zone the modem reports is kept.
    type: str
attributes:
  check_mode:
    support: full
    description: Reads the clock and says whether it would be set; sets nothing.
  diff_mode:
    support: full
    description: The modem's clock and zone before; after, the host's present moment as a clock in the zone shows it.
'''

EXAMPLES = r'''
- name: Keep the modem within five seconds of the host, in the zone +0100
  vorn.mero.time:
    device: /dev/ttyUSB0
    tolerance: 5
    zone: "+0100"
'''

RETURN = r'''
offset_seconds:
  description: How far the modem's clock was off before the task, the modem's minus the host's; null when its zone is none of the form +HHMM.
  returned: success
  type: int
  sample: -75
clock:
  description: The modem's clock as the probe read it (C(modem), C(zone), C(offset_seconds)).
  returned: success
  type: dict
sent:
  description: What merocli sent to set the clock; absent when nothing was set.
  returned: changed and not check mode
  type: raw
'''

import datetime
import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vorn.mero.plugins.module_utils.merocli import MeroCli, device_argument_spec


def moment_in(zone):
    """The host's present moment as a clock in zone (+HHMM or -HHMM) shows it."""
    minutes = int(zone[1:3]) * 60 + int(zone[3:5])
    offset = datetime.timedelta(minutes=-minutes if zone[0] == '-' else minutes)
    now = datetime.datetime.now(datetime.timezone.utc) + offset
    return now.strftime('%Y-%m-%dT%H:%M:%S')


def main():
    argument_spec = device_argument_spec()
    argument_spec.update(
        tolerance=dict(type='int', default=2),
        zone=dict(type='str'),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    tolerance = module.params['tolerance']
    zone = module.params['zone']
    if tolerance < 0:
        module.fail_json(msg='tolerance must not be negative, not %d' % tolerance)
    if zone is not None and not re.match(r'^[+-][0-9]{4}$', zone):
        module.fail_json(msg='zone must be a sign and four digits, as +0100, not %s' % zone)

    cli = MeroCli(module)
    report = cli.run(['probe'])
    clock = (report.get('result') or {}).get('clock') or {}
    offset = clock.get('offset_seconds')
    if not isinstance(offset, int) and zone is None:
        # Without a zone of the sign-and-digits form there is no offset, and
        # merocli would set nothing either.
        module.fail_json(msg='The clock of the modem on %s cannot be compared; give the zone to set: %s'
                             % (cli.device, '; '.join(e.get('message', '') for e in report.get('errors') or [])
                                or 'zone %r' % clock.get('zone')), clock=clock)
    wrong_zone = zone is not None and clock.get('zone') != zone
    changed = not isinstance(offset, int) or abs(offset) > tolerance or wrong_zone

    output = dict(changed=changed, offset_seconds=offset, clock=clock)
    if changed and module._diff:
        after_zone = zone if zone is not None else clock.get('zone')
        after = moment_in(after_zone) if re.match(r'^[+-][0-9]{4}$', after_zone or '') else 'the present moment'
        output['diff'] = dict(
            before='%s %s\n' % (clock.get('modem'), clock.get('zone')),
            after='%s %s\n' % (after, after_zone),
        )
    if changed and not module.check_mode:
        args = ['time', 'set', '--now']
        if zone is not None:
            args += ['--zone', zone]
        output['sent'] = cli.run(args).get('result')
    module.exit_json(**output)


if __name__ == '__main__':
    main()
