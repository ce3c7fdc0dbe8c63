# -*- coding: utf-8 -*-
# module_defaults: {group/oxlo.gateway.oxlo: ...} reaches every module only
# when each is in the group and takes the options the group is given.
# Copyright (C) 2026 OxloConfig developers. All rights reserved (see LICENSE).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import importlib
import os

import yaml

from ansible_collections.oxlo.gateway.plugins.doc_fragments.oxlo import ModuleDocFragment

ROOT = os.path.join(os.path.dirname(__file__), '..', '..', '..', '..')
MODULES = sorted(name[:-3] for name in os.listdir(os.path.join(ROOT, 'plugins', 'modules'))
                 if name.endswith('.py') and not name.startswith('_'))


def test_every_module_is_in_the_group_and_takes_the_shared_options(monkeypatch):
    with open(os.path.join(ROOT, 'meta', 'runtime.yml'), encoding='utf-8') as f:
        assert sorted(yaml.safe_load(f)['action_groups']['oxlo']) == MODULES
    shared = set(yaml.safe_load(ModuleDocFragment.DOCUMENTATION)['options'])
    for name in MODULES:
        module = importlib.import_module('ansible_collections.oxlo.gateway.plugins.modules.' + name)
        assert 'oxlo.gateway.oxlo' in yaml.safe_load(module.DOCUMENTATION)['extends_documentation_fragment']
        seen = {}

        def record_options(self, argument_spec, **kwargs):
            seen.update(argument_spec)
            raise SystemExit
        monkeypatch.setattr('ansible.module_utils.basic.AnsibleModule.__init__', record_options)
        try:
            module.main()
        except SystemExit:
            pass
        assert shared <= set(seen), name
