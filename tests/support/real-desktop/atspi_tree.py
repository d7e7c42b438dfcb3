"""Walking a desktop's accessibility tree (AT-SPI), shared by the dialog helpers."""
import pyatspi


def walk(acc, depth=0):
    """acc and everything below it, depth first; parts that vanish meanwhile are skipped."""
    if acc is None or depth > 40:
        return
    yield acc
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def applications(name_part):
    """The applications on the accessibility bus whose name contains name_part."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and name_part in (app.name or ''):
                yield app
        except Exception:
            continue


def label(acc):
    """A widget's text without mnemonic marks; GTK 4.8 names a button "_Share Share"."""
    try:
        name = (acc.name or '').replace('_', '').replace('&', '').strip()
    except Exception:
        return ''
    words = name.split()
    half = len(words) // 2
    if words and len(words) % 2 == 0 and words[:half] == words[half:]:
        name = ' '.join(words[:half])
    return name


def shown(acc):
    """GTK 4.8 marks only the window "showing", its widgets "visible"."""
    try:
        state = acc.getState()
        return state.contains(pyatspi.STATE_SHOWING) or state.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def sensitive(acc):
    try:
        return shown(acc) and acc.getState().contains(pyatspi.STATE_SENSITIVE)
    except Exception:
        return False


def press(acc):
    """Runs the widget's click/press action, as a pointer click on it would."""
    try:
        actions = acc.queryAction()
    except NotImplementedError:
        return False
    names = [actions.getName(i) for i in range(actions.nActions)]
    for wanted in ('click', 'press', 'Press', 'activate'):
        if wanted in names:
            return actions.doAction(names.index(wanted))
    return actions.nActions > 0 and actions.doAction(0)


def buttons(root):
    """{label: push button} of the shown buttons under root."""
    found = {}
    for acc in walk(root):
        try:
            if acc.getRole() == pyatspi.ROLE_PUSH_BUTTON and shown(acc):
                found.setdefault(label(acc), acc)
        except Exception:
            continue
    return found
