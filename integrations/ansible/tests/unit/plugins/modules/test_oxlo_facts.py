# -*- coding: utf-8 -*-
# Copyright (C) 2026 OxloConfig developers. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

import pytest

from ansible_collections.oxlo.gateway.plugins.modules.oxlo_facts import main

DEVICES = [{'mac': '02-00-00-00-00-01', 'settings': {'port': {'local_port': 4001}}, 'error': None},
           {'mac': '02-00-00-00-00-02', 'settings': None, 'error': 'no reply'}]


def test_lists_every_device_and_warns_of_those_not_read(run_module):
    run = run_module(main, dict(interface='eth1', search_timeout=1, timeout=0.5),
                     dict(fleet=(1, json.dumps(DEVICES), 'oxlo: 02-00-00-00-00-02: no reply\n')))
    assert not run.failed and not run.result['changed']
    assert run.result['ansible_facts']['oxlo_devices'] == DEVICES
    assert run.result['warnings'] == ['oxlo: 02-00-00-00-00-02: no reply']
    assert run.calls == [['fleet', 'inventory', '--json', '--interface', 'eth1',
                          '--search-timeout', '1', '--timeout', '0.5']]


@pytest.mark.parametrize('reply, message', [
    ((1, 'not json', 'oxlo: broken\n'), 'oxlo: broken'),
    ((2, '', 'oxlo: --timeout: 0 is not more than 0\n'), 'oxlo: --timeout: 0 is not more than 0'),
    ((0, '{}', ''), "oxlo printed no list of devices: '{}'"),
])
def test_failures(run_module, reply, message):
    run = run_module(main, {}, dict(fleet=reply), check=True)
    assert run.failed and run.result['msg'] == message
