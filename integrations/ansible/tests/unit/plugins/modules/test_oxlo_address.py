# -*- coding: utf-8 -*-
# Copyright (C) 2026 OxloConfig developers. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

import pytest

from ansible_collections.oxlo.gateway.plugins.modules.oxlo_address import main

MAC = '02-00-00-00-00-01'
DEVICE = dict(mac=MAC, name='Oxlo-1', ip='10.57.0.101', mask='255.255.255.0', gateway='10.57.0.1')
FOUND = (0, json.dumps([dict(DEVICE, mac='02-00-00-00-00-02'), DEVICE]), '')
WANTED = dict(mac='02:00:00:00:00:01', ip='10.57.0.201')


def assigned(verified=True, reason=None, rc=0):
    report = dict(mac=MAC, sent=dict(DEVICE, ip='10.57.0.201'), verified=verified)
    if reason:
        report['reason'] = reason
    return rc, json.dumps(report), 'oxlo: %s' % reason if reason else ''


def test_same_values_send_nothing(run_module):
    run = run_module(main, dict(mac=MAC, ip='10.57.0.101', name='Oxlo-1'), dict(discover=FOUND))
    assert not run.failed and not run.result['changed'] and run.result['verified']
    assert [c[0] for c in run.calls] == ['discover']


def test_assigns_what_differs_keeping_the_rest(run_module):
    run = run_module(main, WANTED, dict(discover=FOUND, assign=assigned()), diff=True)
    assert not run.failed and run.result['changed'] and run.result['verified']
    assert run.calls[1] == ['assign', MAC, '--ip', '10.57.0.201', '--mask', '255.255.255.0',
                            '--gateway', '10.57.0.1', '--verify', '--json']
    assert run.result['sent']['ip'] == '10.57.0.201'
    assert 'ip: 10.57.0.101' in run.result['diff']['before']
    assert 'ip: 10.57.0.201' in run.result['diff']['after']


def test_check_mode_reports_without_assigning(run_module):
    run = run_module(main, WANTED, dict(discover=FOUND), check=True)
    assert run.result['changed'] and not run.result['verified']
    assert [c[0] for c in run.calls] == ['discover']


@pytest.mark.parametrize('options, timeout', [
    (dict(), None),
    (dict(timeout=0.5), '0.5'),
    (dict(search_timeout=2, timeout=0.5), '2'),
])
def test_every_search_waits_the_search_timeout(run_module, options, timeout):
    run = run_module(main, dict(WANTED, **options), dict(discover=FOUND, assign=assigned()))
    for call in run.calls:
        assert (call[call.index('--timeout') + 1] if '--timeout' in call else None) == timeout


@pytest.mark.parametrize('reply, changed, message', [
    # Refused before sending: no document, oxlo's message.
    ((1, '', 'oxlo: refused: 10.57.0.201 is also held by 02-00-00-00-00-02\n'), False,
     'oxlo: refused: 10.57.0.201 is also held by 02-00-00-00-00-02'),
    # Sent but not seen taking it: the document's reason.
    (assigned(False, '02-00-00-00-00-01 did not answer after the assignment', rc=1), True,
     '02-00-00-00-00-01 did not answer after the assignment'),
    ((0, 'Sent', ''), True, "oxlo printed no assignment report: 'Sent'"),
])
def test_a_failed_assignment_fails_the_task(run_module, reply, changed, message):
    run = run_module(main, WANTED, dict(discover=FOUND, assign=reply))
    assert run.failed and run.result['msg'] == message and run.result['changed'] == changed


@pytest.mark.parametrize('args, message', [
    (dict(mac='02-00-00-00-00'), "mac: '02-00-00-00-00' is not a MAC address"),
    (dict(mac=MAC, ip='10.57.0.256'), "ip: '10.57.0.256' is not an IPv4 address"),
    (dict(mac=MAC, gateway='10.57.1'), "gateway: '10.57.1' is not an IPv4 address"),
    (dict(mac=MAC, name='x' * 33), 'is not 1 to 32 bytes in UTF-8'),
    (dict(mac='02-00-00-00-00-09'), '02-00-00-00-00-09 did not answer the search (2 other devices did)'),
])
def test_bad_values_fail_before_anything_is_sent(run_module, args, message):
    run = run_module(main, args, dict(discover=FOUND))
    assert run.failed and message in run.result['msg']
    assert all(c[0] == 'discover' for c in run.calls)


def test_addresses_are_compared_as_oxlo_prints_them(run_module):
    run = run_module(main, dict(mac=MAC, ip='010.057.000.101'), dict(discover=FOUND))
    assert not run.failed and not run.result['changed']
