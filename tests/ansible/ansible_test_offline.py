#!/usr/bin/python3
"""ansible-test from Debian's package, run offline.

Each sanity test runs in a virtual environment of its own into which
ansible-test installs pinned requirements from the package index. Without a
network that fails before any test runs. Here the environments see the system's
packages instead (Debian's pylint, pycodestyle, yamllint, voluptuous, Jinja2,
PyYAML) and nothing is installed into them. Arguments are ansible-test's.
"""

from ansible_test._internal import main as cli_main
from ansible_test._internal.commands import sanity

_create = sanity.create_virtual_environment


def _create_with_system_packages(args, python, path, system_site_packages=False, pip=False):
    return _create(args, python, path, True, pip)


sanity.create_virtual_environment = _create_with_system_packages
sanity.run_pip = lambda *args, **kwargs: None

if __name__ == '__main__':
    cli_main()
