"""The desktop program as a screen reader meets it, over the accessibility bus
(AT-SPI): Search pressed through its action, the found devices read from the
list, Config pressed, the fields of the configuration window read by their
names, Cancel pressed. Run with Debian's python3 (pyatspi).

Usage: screen_reader.py DEVICES en|de
"""
import sys
import time

import pyatspi

NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TABLE, pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SPIN_BUTTON,
}
# What the windows say, in the language the program was started in. The
# configuration window's fields: the second is the list of network types.
TEXTS = {
    "en": {
        "search": "Search", "config": "Config", "cancel": "Cancel", "list": "Device list",
        "window": "Configure", "unticked": "Not modified",
        "headers": ["Model", "MAC Address", "Version", "Device Name", "IP Address",
                    "Subnet Mask", "Gateway", "Modified"],
        "fields": ["Device Name", "Network Type", "IP Address", "Subnet Mask", "Gateway", "DNS"],
    },
    "de": {
        "search": "Suchen", "config": "Konfigurieren", "cancel": "Abbrechen",
        "list": "Geräteliste", "window": "Konfiguration", "unticked": "Nicht geändert",
        "headers": ["Modell", "MAC-Adresse", "Version", "Gerätename", "IP-Adresse",
                    "Subnetzmaske", "Gateway", "Geändert"],
        "fields": ["Gerätename", "Netzwerktyp", "IP-Adresse", "Subnetzmaske", "Gateway", "DNS"],
    },
}


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, cap=30.0):
    end = time.time() + cap
    while time.time() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    fail("waited %.0f s for %s" % (cap, what))
    return None


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "OxloConfig":
            return app
    return None


def nodes(root, depth=0):
    """Every node below root, the cells of tables left out."""
    if root is None or depth > 12:
        return
    yield root
    if root.getRole() == pyatspi.ROLE_TABLE:
        return
    for i in range(root.childCount):
        yield from nodes(root.getChildAtIndex(i), depth + 1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name):
    for node in nodes(root):
        if node.getRole() == role and node.name == name and showing(node):
            return node
    return None


def press(root, name):
    button = wait_for("the button " + name, lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, name))
    wait_for(name + " to be enabled",
             lambda: button.getState().contains(pyatspi.STATE_SENSITIVE))
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click"):
            action.doAction(i)
            return
    fail("the button %s has no press action" % name)


def unnamed(root):
    return ["%s in %s" % (node.getRoleName(), node.parent.name if node.parent else "?")
            for node in nodes(root)
            if node.getRole() in NAMED_ROLES and showing(node) and not node.name.strip()]


def main():
    devices = int(sys.argv[1])
    says = TEXTS[sys.argv[2]]
    app = wait_for("the program on the bus", application)
    missing = unnamed(app)
    if missing:
        fail("controls without a name: " + ", ".join(missing))

    press(app, says["search"])
    table = wait_for("the device list", lambda: find(app, pyatspi.ROLE_TABLE, says["list"]))
    grid = table.queryTable()
    wait_for("%d devices listed" % devices, lambda: grid.nRows == devices)
    headers = [grid.getColumnDescription(c) for c in range(grid.nColumns)]
    if headers != says["headers"]:
        fail("the list's columns are %s" % headers)
    for row in range(devices):
        mac = grid.getAccessibleAt(row, 1).name
        if len(mac) != 17:
            fail("row %d reads %r as its MAC address" % (row, mac))
        tick = grid.getAccessibleAt(row, 7).name
        if tick != says["unticked"]:
            fail("row %d's Modified tick reads %r" % (row, tick))

    press(app, says["config"])
    dialog = wait_for("the configuration window",
                      lambda: next((n for n in nodes(app) if n.name == says["window"]
                                    and showing(n)), None))
    for index, name in enumerate(says["fields"]):
        role = pyatspi.ROLE_COMBO_BOX if index == 1 else pyatspi.ROLE_TEXT
        field = wait_for("the field " + name, lambda: find(dialog, role, name))
        if index == 2:
            text = field.queryText()
            wait_for("the device's address read into " + name,
                     lambda: text.getText(0, -1).count(".") == 3)
    missing = unnamed(dialog)
    if missing:
        fail("controls of the configuration window without a name: " + ", ".join(missing))
    press(dialog, says["cancel"])
    wait_for("the configuration window to close", lambda: not showing(dialog))
    print("screen reader (%s): %d devices read, the configuration window's fields named"
          % (sys.argv[2], devices))


main()
