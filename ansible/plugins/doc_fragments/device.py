# -*- coding: utf-8 -*-
# Copyright 2026 Vorn. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    # The options every module of the collection takes: which modem, at what
    # speed, and which merocli speaks to it.
    DOCUMENTATION = r'''
options:
  device:
    description:
      - The serial device the modem is attached to, on the host the task runs on.
      - Any path merocli takes as C(--device), for example C(/dev/ttyUSB0), a
        C(/dev/serial/by-id/...) name or a pseudo-terminal.
    type: str
    required: true
  speed:
    description:
      - The line speed in bit/s, as merocli takes it as C(--speed).
      - Without it, the speed the console used last on that host.
    type: int
    choices: [110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 230400, 460800]
  merocli:
    description:
      - The path of the merocli program.
      - Without it, C(merocli) is looked up in the PATH of the host the task runs on.
    type: path
notes:
  - The modules run on the host the modem is attached to and call merocli
    there; every call begins with the modem's probe.
  - Serial lock files are kept where merocli keeps them; set C(MERO_LOCK_DIR)
    in the task's C(environment) to place them elsewhere.
requirements:
  - merocli on the host the modem is attached to
'''
