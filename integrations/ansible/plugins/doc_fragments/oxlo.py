# -*- coding: utf-8 -*-
# The options every oxlo.gateway module takes, documented once. They are the
# ones module_defaults can give the whole group/oxlo.gateway.oxlo.
# Copyright (C) 2026 OxloConfig developers. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  oxlo:
    description: Path of the oxlo program, or its name to look up on PATH.
    type: str
    default: oxlo
  timeout:
    description:
      - Seconds to wait for a device's replies, passed to oxlo as C(--timeout);
        left out, oxlo's default. What the replies are is said by each module.
    type: float
  search_timeout:
    description:
      - Seconds to collect the replies to the search for devices; left out,
        oxlo's default of 3. Each module says whether it searches.
    type: float
requirements:
  - The C(oxlo) program of OxloConfig on the managed host (the C(oxloconfig) package).
notes:
  - Only one oxlo program at a time can use a host's UDP port 2057, so do not
    run two tasks of the same host at once.
  - The settings documents oxlo reads and prints are described by
    C(/usr/share/oxloconfig/schemas/settings.schema.json).
'''
