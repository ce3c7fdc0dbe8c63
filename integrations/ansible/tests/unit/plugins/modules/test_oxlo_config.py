# -*- coding: utf-8 -*-
# Copyright (C) 2026 OxloConfig developers. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

import pytest

from ansible_collections.oxlo.gateway.plugins.modules.oxlo_config import main

MAC = '02-00-00-00-00-01'
SETTINGS = {'port': {'local_port': 4101}, 'can': {'bitrate_kbps': 250}, 'network': {'name': 'Größe'}}
DIFF = [{'key': 'port.local_port', 'before': 4001, 'after': 4101}]


def report(changed, diff, verified):
    return 0, json.dumps(dict(changed=changed, diff=diff, verified=verified)), ''


# What oxlo reports, in check mode or not, and what the task says: changed
# when written (in check mode: when something differs); verified as oxlo
# read the device back, so false in check mode when something differs.
@pytest.mark.parametrize('check, reply, changed, verified', [
    (False, report(True, DIFF, True), True, True),
    (False, report(False, [], True), False, True),
    (True, report(False, DIFF, False), True, False),
    (True, report(False, [], True), False, True),
])
def test_changed_and_verified(run_module, check, reply, changed, verified):
    run = run_module(main, dict(mac=MAC.lower(), settings=SETTINGS), dict(config=reply), check=check, diff=True)
    assert not run.failed
    assert (run.result['changed'], run.result['verified']) == (changed, verified)
    assert run.result['mac'] == MAC
    call = run.calls[0]
    assert call[:3] == ['config', 'apply', MAC] and ('--dry-run' in call) == check
    assert json.loads(run.files[call[3]]) == SETTINGS
    assert run.result['diff']['after'] == ('port.local_port: 4101\n' if reply[1].count('local_port') else '')


def test_timeouts_reach_oxlo_and_search_timeout_is_taken_unused(run_module):
    run = run_module(main, dict(mac=MAC, settings={}, timeout=0.5, ack_timeout=7, search_timeout=1),
                     dict(config=report(False, [], True)))
    assert not run.failed
    assert run.calls[0][4:] == ['--json', '--timeout', '0.5', '--ack-timeout', '7']


@pytest.mark.parametrize('reply, changed, message', [
    ((2, '', 'oxlo: can.id: Please Check CAN ID Fomat\n'), False, 'oxlo: can.id: Please Check CAN ID Fomat'),
    ((1, json.dumps(dict(changed=True, diff=DIFF, verified=False)), 'oxlo: not read back\n'), True,
     'oxlo: not read back'),
    ((0, 'nothing', ''), False, "oxlo printed no change report: 'nothing'"),
])
def test_failures_say_whether_something_was_written(run_module, reply, changed, message):
    run = run_module(main, dict(mac=MAC, settings=SETTINGS), dict(config=reply))
    assert run.failed and run.result['msg'] == message and run.result.get('changed', False) == changed
