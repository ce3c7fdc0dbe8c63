# -*- coding: utf-8 -*-
# Runs a module's main() in the test process with oxlo replaced: run_command
# answers from a table by subcommand and records each command line.
# Copyright (C) 2026 OxloConfig developers. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

import pytest
from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes
from ansible.module_utils.common.warnings import get_warning_messages


class Exit(Exception):
    """exit_json or fail_json, with what the module returned."""

    def __init__(self, failed, result):
        super(Exit, self).__init__(result)
        self.failed = failed
        self.result = result


class Run(object):
    def __init__(self, result, calls, files):
        self.failed = result.pop('failed', False)
        self.result = result
        self.calls = calls    # each oxlo command line, without the program
        self.files = files    # the files named on them, read when oxlo ran


@pytest.fixture
def run_module(monkeypatch, tmp_path):
    """run_module(main, args, replies, check=False, diff=False) -> Run.

    replies maps an oxlo subcommand ('discover', 'assign', 'config',
    'fleet') to (rc, stdout, stderr), or to a list of them used in turn."""

    def run(main, args, replies, check=False, diff=False):
        calls, files = [], {}
        queues = dict((k, list(v) if isinstance(v, list) else [v]) for k, v in replies.items())

        def run_command(self, argv, **kwargs):
            assert argv[0] == '/usr/bin/oxlo'
            calls.append(argv[1:])
            for arg in argv:
                if arg.startswith(str(tmp_path)):
                    with open(arg, encoding='utf-8') as f:
                        files[arg] = f.read()
            queue = queues.get(argv[1])
            assert queue, 'oxlo %s was not expected' % ' '.join(argv[1:])
            return queue.pop(0) if len(queue) > 1 else queue[0]

        def exit_json(self, **result):
            result.setdefault('warnings', list(get_warning_messages()))
            raise Exit(False, result)

        def fail_json(self, **result):
            raise Exit(True, result)

        monkeypatch.setattr(basic.AnsibleModule, 'run_command', run_command)
        monkeypatch.setattr(basic.AnsibleModule, 'exit_json', exit_json)
        monkeypatch.setattr(basic.AnsibleModule, 'fail_json', fail_json)
        monkeypatch.setattr(basic.AnsibleModule, 'get_bin_path',
                            lambda self, name, required=False, opt_dirs=None: '/usr/bin/' + name)
        module_args = dict(args, _ansible_check_mode=check, _ansible_diff=diff,
                           _ansible_tmpdir=str(tmp_path), _ansible_remote_tmp=str(tmp_path))
        monkeypatch.setattr(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': module_args})))
        with pytest.raises(Exit) as info:
            main()
        result = dict(info.value.result, failed=info.value.failed)
        return Run(result, calls, files)

    return run
