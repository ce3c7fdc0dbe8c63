# -*- coding: utf-8 -*-
# Copyright (C) 2026 OxloConfig developers. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

import pytest

from ansible_collections.oxlo.gateway.plugins.modules.oxlo_firmware import main


def device(mac, result, reason=''):
    return dict(mac=mac, name='Oxlo', model='Oxlo CG-200', version_before='1.0.1',
                version_after='2.0.0' if result in ('upgraded', 'would_upgrade') else '1.0.1',
                result=result, reason=reason, seconds=1.5)


def rollout(rc, *devices):
    return rc, json.dumps(dict(devices=list(devices), summary={})), ''


ARGS = dict(image='/srv/cg.bin', version='2.0.0', macs=['02:00:00:00:00:01', '02-00-00-00-00-02'])


def test_names_the_devices_in_an_inventory_and_passes_the_options(run_module):
    run = run_module(main, dict(ARGS, model='Oxlo CG-200', timeout=0.5, data_timeout=2.5, end_timeout=30),
                     dict(fleet=rollout(0, device('02-00-00-00-00-01', 'upgraded'))), diff=True)
    assert not run.failed and run.result['changed']
    call = run.calls[0]
    assert call[:2] == ['fleet', 'firmware'] and call[3:8] == ['/srv/cg.bin', '--version', '2.0.0', '--json', '--canary']
    assert run.files[call[2]] == 'devices:\n  - mac: "02-00-00-00-00-01"\n  - mac: "02-00-00-00-00-02"\n'
    assert call[call.index('--search-timeout') + 1] == '0.5'  # timeout stands for it
    assert call[call.index('--data-timeout') + 1] == '2.5' and call[call.index('--end-timeout') + 1] == '30'
    assert call[call.index('--model') + 1] == 'Oxlo CG-200' and '--dry-run' not in call
    assert run.result['diff'] == dict(before='02-00-00-00-00-01: 1.0.1\n', after='02-00-00-00-00-01: 2.0.0\n')


@pytest.mark.parametrize('check, reply, changed', [
    (True, rollout(0, device('02-00-00-00-00-01', 'would_upgrade')), True),
    (True, rollout(0, device('02-00-00-00-00-01', 'unchanged')), False),
    (False, rollout(0, device('02-00-00-00-00-01', 'unchanged')), False),
])
def test_changed_only_when_a_device_is_or_would_be_upgraded(run_module, check, reply, changed):
    run = run_module(main, dict(ARGS, search_timeout=2, timeout=0.5), dict(fleet=reply), check=check)
    assert not run.failed and run.result['changed'] == changed
    call = run.calls[0]
    assert ('--dry-run' in call) == check and call[call.index('--search-timeout') + 1] == '2'


def test_a_failed_device_fails_the_task_by_its_mac(run_module):
    reply = rollout(1, device('02-00-00-00-00-01', 'upgraded'), device('02-00-00-00-00-02', 'failed', 'no reply'),
                    device('02-00-00-00-00-03', 'not_started'))
    run = run_module(main, ARGS, dict(fleet=reply))
    assert run.failed and run.result['changed'] and len(run.result['devices']) == 3
    assert run.result['msg'] == ('firmware failed: 02-00-00-00-00-02 (no reply); '
                                 'not started: 02-00-00-00-00-03')


@pytest.mark.parametrize('args, reply, message', [
    (dict(ARGS), (2, '', 'oxlo: /srv/cg.bin: no such file\n'), 'oxlo: /srv/cg.bin: no such file'),
    (dict(ARGS, macs=[]), None, 'macs: the list is empty'),
    (dict(ARGS, macs=['nope']), None, "mac: 'nope' is not a MAC address"),
])
def test_refused_before_anything_is_sent(run_module, args, reply, message):
    run = run_module(main, args, dict(fleet=reply) if reply else {})
    assert run.failed and message in run.result['msg'] and not run.result.get('changed')


@pytest.mark.parametrize('check', [False, True])
def test_an_empty_image_fails_before_oxlo_runs(run_module, tmp_path, check):
    image = tmp_path / 'failed-download.bin'
    image.write_bytes(b'')
    run = run_module(main, dict(ARGS, image=str(image)), {}, check=check)
    assert run.failed and not run.calls and not run.result.get('changed')
    assert run.result['msg'] == ('image: %s is empty (0 bytes): a device would store it as its firmware'
                                 % image)
