#!/usr/bin/python3
"""Makes the virtual environments ansible-test sanity wants, offline.

ansible-test installs each sanity test's pinned requirements with pip into
~/.ansible/test/venv/sanity.NAME/PYTHON/HASH. Offline that fails, so this
makes each of those environments beforehand from the system's site packages
(the linters of Debian's packages) and marks it finished; ansible-test then
uses it as it is. The paths come from ansible-test itself, so they match the
installed version.
"""

import json
import os
import subprocess
import sys

from ansible_test._internal.commands.sanity import hash_pip_commands
from ansible_test._internal.host_configs import NativePythonConfig
from ansible_test._internal.python_requirements import collect_requirements

# import.module and import.plugin are the two environments of the import test.
TESTS = ('ansible-doc', 'changelog', 'import', 'import.module', 'import.plugin',
         'integration-aliases', 'pep8', 'pylint', 'runtime-metadata',
         'validate-modules', 'yamllint')


def main():
    version = '%d.%d' % sys.version_info[:2]
    python = NativePythonConfig(version=version, path=sys.executable)
    try:
        import yaml
        libyaml = hasattr(yaml, 'CLoader')
    except ImportError:
        libyaml = None
    root = os.path.expanduser('~/.ansible/test/venv')
    for name in TESTS:
        commands = collect_requirements(
            python=python, controller=True, virtualenv=False, command=None, ansible=False,
            cryptography=False, coverage=False, minimize=name.startswith('import.'), sanity=name)
        if not commands:
            continue  # ansible-test makes an empty one itself
        path = os.path.join(root, 'sanity.' + name, version, hash_pip_commands(commands))
        if os.path.exists(os.path.join(path, 'marker.txt')):
            continue
        subprocess.run([sys.executable, '-m', 'venv', '--system-site-packages', '--without-pip', path],
                       check=True)
        with open(os.path.join(path, 'meta.install.json'), 'w', encoding='utf-8') as f:
            json.dump([c.serialize() for c in commands], f, indent=4)
        with open(os.path.join(path, 'meta.yaml.json'), 'w', encoding='utf-8') as f:
            json.dump(libyaml, f)
        open(os.path.join(path, 'marker.txt'), 'w', encoding='utf-8').close()
        print('prepare_venvs: %s from the system site packages' % path)


if __name__ == '__main__':
    main()
