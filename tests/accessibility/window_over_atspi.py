#!/usr/bin/python3
"""Drives the real window over the accessibility bus, as a screen reader or a test script would.

Runs in an X server and a D-Bus session of its own, which it starts itself. It starts the
terminal simulator on a pseudo-terminal and the program on that port, then, using only
AT-SPI, checks that every control is named by its visible label and described by what it does
(never by the program's internal control name), that the page tabs are page tabs with the shown
one selected, walks the keyboard focus over the window with Tab, opens the port, loads the
parameters, edits a field and a drop-down with the keyboard, toggles a channel switch with its
action and with Space while reading its checked state, saves, and checks what the terminal
received.
"""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as error:
    sys.exit(f"AT-SPI for Python is missing ({error}); run scripts/bootstrap")

# X keysyms used to type into the focused field.
XK_TAB = 0xFF09
XK_END = 0xFF57
XK_BACKSPACE = 0xFF08
XK_DOWN = 0xFF54
XK_SPACE = 0x0020

# Controls are found as a screen reader user finds them: by their role and the name that the
# skin's text tables give them in the window's language.
# The field the edit goes to (its label), the tab of its page, its command, and the value
# typed in.
EDITED_FIELD = "LORA ID"
EDITED_TAB = "tab.lora"
EDITED_COMMAND = "AT+LID"
TYPED_VALUE = "4321"
# A drop-down on the same page, its command, and the item the Down key moves it to from the
# simulator's value ("3"): the value written is the item's own text.
CHOSEN_LIST = "LORA Rate"
CHOSEN_COMMAND = "AT+RSPD"
CHOSEN_ITEM = "4"
# A channel switch on the same page, with its label in the text table: a check box whose state
# its action and Space toggle. It is toggled there and back, so Save writes nothing for it.
SWITCH = "Lora2COM"
SWITCH_LABEL = "switch.lora2com"

FOCUSABLE_ROLES = {
    Atspi.Role.PUSH_BUTTON,
    Atspi.Role.PAGE_TAB,
    Atspi.Role.CHECK_BOX,
    Atspi.Role.COMBO_BOX,
    Atspi.Role.TEXT,
    Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.SPIN_BUTTON,
    Atspi.Role.RADIO_BUTTON,
}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=20.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def read_ini_section(path, section):
    """Reads "key = value" lines of one section; keys keep their inner spaces."""
    entries, current = {}, None
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.rstrip("\r\n")
            stripped = line.strip()
            if not stripped or stripped[0] in "#;":
                continue
            if stripped.startswith("[") and stripped.endswith("]"):
                current = stripped[1:-1]
                continue
            if current == section and "=" in line:
                key, value = line.split("=", 1)
                entries[key.strip()] = value.strip()
    return entries


def program_folder_for(language, program_dir, work):
    """A program folder of its own, so that the language chosen here is not written into the
    build tree: a copy of the executable beside links to the skins and the help."""
    folder = os.path.join(work, "program")
    os.mkdir(folder)
    shutil.copy2(os.path.join(program_dir, "m3q27-config"), folder)
    for entry in ("skin", "Help.txt"):
        os.symlink(os.path.join(program_dir, entry), os.path.join(folder, entry))
    with open(os.path.join(folder, "config.ini"), "w", encoding="utf-8") as file:
        # Save writes at once here: this test is about the main window's controls, and the
        # review before writing is a modal window of its own (tested in tests/ui).
        file.write(f"[Set]\nLanguage={language}\n[Review]\nBeforeWriting=0\n")
    return folder


class Tree:
    """The program's accessible objects, gathered once; they stay valid while the widgets live."""

    def __init__(self, app):
        self.app = app
        self.nodes = []
        self._gather(app)

    def _gather(self, node):
        self.nodes.append(node)
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                self._gather(child)

    def by_name(self, name, role=None, not_role=None):
        """The one control of that role (or of any role but `not_role`) with that name."""
        found = [
            n
            for n in self.nodes
            if n.get_name() == name
            and (role is None or n.get_role() == role)
            and (not_role is None or n.get_role() != not_role)
        ]
        what = f"{name!r}" + (f" ({Atspi.Role(role).value_nick})" if role is not None else "")
        check(found, f"no control named {what} on the accessibility bus")
        check(len(found) == 1, f"{len(found)} controls named {what}")
        return found[0]

    def page_tabs(self):
        return [n for n in self.nodes if n.get_role() == Atspi.Role.PAGE_TAB]


def states_of(node):
    return node.get_state_set()


def showing(node):
    return states_of(node).contains(Atspi.StateType.SHOWING)


def focused(node):
    return states_of(node).contains(Atspi.StateType.FOCUSED)


def checked(node):
    return states_of(node).contains(Atspi.StateType.CHECKED)


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def press(node):
    """Runs the control's first action, the one a screen reader's "activate" runs. A disabled
    control offers none; a command is enabled a moment after the state that allows it shows."""
    wait_for(
        f"{node.get_name()!r} to offer an action on the accessibility bus",
        lambda: Atspi.Action.get_n_actions(node) > 0,
        timeout=10,
    )
    check(Atspi.Action.do_action(node, 0), f"the action of {node.get_name()!r} failed")


def key(keysym):
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)


def type_text(text):
    Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)


def find_application(process):
    def look():
        check(process.poll() is None, f"the program ended early with status {process.returncode}")
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == process.pid:
                # Without a GLib main loop the cache would never learn of changes: read the
                # live state on every call.
                app.set_cache_mask(Atspi.Cache.NONE)
                # The tree is complete once the command buttons below the pages are there.
                return app if app.get_child_count() > 0 else None
        return None

    return wait_for("the program on the accessibility bus", look, timeout=30)


def control_names(skin_folder):
    """Every control name and parameter key of the generated skin: internal names that a
    screen reader user must never hear."""
    names = set()
    for path in glob.glob(os.path.join(skin_folder, "*.xml")):
        for element in ElementTree.parse(path).iter():
            if element.get("name"):
                names.add(element.get("name"))
    return names


def check_names(tree, labels, internal):
    """Every control a user can reach has a name; fields carry the label beside them, in the
    window's language; no description is an internal control name."""
    unnamed = [
        f"{n.get_role_name()} {n.get_description()!r}"
        for n in tree.nodes
        if n.get_role() in FOCUSABLE_ROLES and not n.get_name()
    ]
    check(not unnamed, "controls without a name: " + "; ".join(unnamed[:10]))
    internal_described = [
        f"{n.get_role_name()} {n.get_name()!r} described as {n.get_description()!r}"
        for n in tree.nodes
        if n.get_description() in internal
    ]
    check(not internal_described,
          "described by an internal control name: " + "; ".join(internal_described[:10]))
    label_texts = set(labels.values())
    labelled = [
        n for n in tree.nodes
        if n.get_role() in FOCUSABLE_ROLES - {Atspi.Role.PUSH_BUTTON, Atspi.Role.PAGE_TAB}
        and n.get_name() in label_texts
    ]
    check(len(labelled) >= 100, f"only {len(labelled)} parameter fields named by their label")
    described = [n for n in tree.nodes if n.get_role() in FOCUSABLE_ROLES and n.get_description()]
    check(len(described) >= 40, f"only {len(described)} controls with a description")


TAB_IDS = ["workmode", "server", "serial", "io", "wireless", "global", "equipment", "lora",
           "zigbee", "gps", "operation"]


def selected(node):
    return states_of(node).contains(Atspi.StateType.SELECTED)


def check_page_tabs(tree, texts, shown):
    """The page tabs are page tabs in order, named and described from the text table, and
    only the shown page's tab is selected."""
    tabs = tree.page_tabs()
    names = [n.get_name() for n in tabs]
    check(names == [texts[f"tab.{t}"] for t in TAB_IDS], f"the page tabs on the bus are {names!r}")
    for node, tab in zip(tabs, TAB_IDS):
        check(node.get_description() == texts[f"tab.{tab}.tip"],
              f"the tab {node.get_name()!r} is described as {node.get_description()!r}")
        check(selected(node) == (tab == shown),
              f"the tab {node.get_name()!r} is {'' if selected(node) else 'not '}selected")
        check(not states_of(node).contains(Atspi.StateType.CHECKED),
              f"the tab {node.get_name()!r} shows a check mark")


# The page tabs are one Tab stop, the selected tab, as in a tab bar; the arrow keys move along
# them.
def is_other_page_tab(node):
    return node.get_role() == Atspi.Role.PAGE_TAB and not selected(node)


def walk_focus(tree, start):
    """Presses Tab from `start` until the focus comes back to it, and returns what it visited."""
    candidates = [
        n
        for n in tree.nodes
        if n.get_role() in FOCUSABLE_ROLES
        and showing(n)
        and states_of(n).contains(Atspi.StateType.FOCUSABLE)
        and states_of(n).contains(Atspi.StateType.ENABLED)
        and not is_other_page_tab(n)
    ]
    # An editable list and its text line have the focus together: a step may hold both.
    visited = [start] + [n for n in candidates if n != start and focused(n)]
    previous = list(visited)
    for _ in range(len(candidates) + 5):
        key(XK_TAB)
        now = wait_for(
            "the focus to move on Tab",
            lambda: (lambda f: f if f and f != previous else None)(
                [n for n in candidates if focused(n)]
            ),
            timeout=5,
        )
        if start in now:
            return visited, candidates
        visited.extend(now)
        previous = now
    raise Failure("Tab never brought the focus back to where it started")


def writes_in(log_bytes):
    return re.findall(rb"(AT\+[A-Z0-9]+)=([^\r]*)\r", log_bytes)


def run(args):
    work = tempfile.mkdtemp(prefix="m3q-atspi-")
    sim = program = None
    try:
        folder = program_folder_for(args.language, args.program_dir, work)
        skin = "M3Q27conifgENRes" if args.language == 0 else "M3Q27conifgRes"
        catalogue = os.path.join(args.program_dir, "skin", skin, "Language.ini")
        texts_file = os.path.join(args.skin_texts, "en.ini" if args.language == 0 else "zh.ini")
        labels = read_ini_section(texts_file, "label")
        texts = read_ini_section(texts_file, "text")
        internal = control_names(os.path.join(args.program_dir, "skin", skin))
        check("READFILELOG" in internal and "Equiment" in internal,
              "the skin's control names were not read")
        settings_mode = read_ini_section(catalogue, "SetDeviceState")["szLoginOn"]
        not_connected = read_ini_section(catalogue, "SetDeviceState")["szLoginOff"]
        open_text = read_ini_section(catalogue, "OnStartCom")["Open"]
        save_success = read_ini_section(catalogue, "WorkerJobThreadProc")["SaveSuccess"]

        sim_log = os.path.join(work, "received.bin")
        sim = subprocess.Popen(
            [os.path.join(args.program_dir, "dtu-sim"), "--quiet", "--log", sim_log],
            stdout=subprocess.PIPE,
            text=True,
        )
        pty = sim.stdout.readline().strip()
        check(pty.startswith("/dev/"), f"the simulator gave no port: {pty!r}")

        env = dict(
            os.environ,
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            QT_QPA_PLATFORM="xcb",
            # The readouts before writes go into this run's folder, not the tester's history.
            XDG_DATA_HOME=os.path.join(work, "data"),
        )
        program = subprocess.Popen([os.path.join(folder, "m3q27-config"), "--port", pty], env=env)
        app = find_application(program)
        # The window's controls appear on the bus a little after the application itself.
        def complete_tree():
            tree = Tree(find_application(program))
            log_title = texts["log.title"]
            complete = any(
                n.get_name() == log_title and n.get_role() != Atspi.Role.LABEL for n in tree.nodes
            )
            return tree if complete else None

        tree = wait_for("the window's controls on the bus", complete_tree, timeout=30, interval=0.3)
        print(f"{len(tree.nodes)} accessible objects", flush=True)

        check_names(tree, labels, internal)
        check_page_tabs(tree, texts, "workmode")

        port_list = tree.by_name(texts["port.port"], Atspi.Role.COMBO_BOX)
        shown_port = selected_item(port_list)
        check(shown_port and pty in shown_port, f"the port list shows {shown_port!r}, not {pty}")

        # Keyboard: from the port list, Tab reaches every showing control and comes back.
        check(Atspi.Component.grab_focus(port_list), "the port list did not take the focus")
        wait_for("the port list to have the focus", lambda: focused(port_list), timeout=5)
        visited, candidates = walk_focus(tree, port_list)
        missed = [f"{n.get_role_name()} {n.get_name()!r}" for n in candidates if n not in visited]
        check(not missed, "not reachable with Tab: " + "; ".join(missed))
        print(f"Tab visits {len(visited)} controls", flush=True)

        # The caption's Close, found while the port's button still says "Open": once the port
        # is open, that button is named "Close" too (in English), described by what it does.
        close_window = tree.by_name(texts["caption.close"], Atspi.Role.PUSH_BUTTON)
        state_label = tree.by_name(not_connected, Atspi.Role.LABEL)
        open_button = tree.by_name(open_text, Atspi.Role.PUSH_BUTTON)
        check(open_button.get_description().startswith(texts["port.open.tip"]),
              f"Open is described as {open_button.get_description()!r}")
        press(open_button)
        wait_for("settings mode", lambda: state_label.get_name() == settings_mode)

        field = tree.by_name(labels[EDITED_FIELD], Atspi.Role.TEXT)
        load_button = tree.by_name(texts["cmd.load"], Atspi.Role.PUSH_BUTTON)
        check(load_button.get_description().startswith(texts["cmd.load.tip"]),
              f"Load is described as {load_button.get_description()!r}")
        press(load_button)
        original = wait_for("the loaded value of the field", lambda: text_of(field))
        check(original != TYPED_VALUE, "the simulator already holds the value this test types")
        before_save = len(open(sim_log, "rb").read())

        # Bring the field's page to the front with its tab, then type into the field.
        check(not showing(field), "the field's page is in front before its tab was chosen")
        press(tree.by_name(texts[EDITED_TAB], Atspi.Role.PAGE_TAB))
        wait_for("the field's page in front", lambda: showing(field))
        check_page_tabs(tree, texts, EDITED_TAB.split(".")[1])
        check(Atspi.Component.grab_focus(field), "the field did not take the focus")
        wait_for("the field to have the focus", lambda: focused(field), timeout=5)
        key(XK_END)
        for _ in range(len(original)):
            key(XK_BACKSPACE)
        type_text(TYPED_VALUE)
        wait_for("the typed value in the field", lambda: text_of(field) == TYPED_VALUE, timeout=5)

        # The drop-down beside it: one step down with the keyboard.
        chosen = tree.by_name(labels[CHOSEN_LIST], Atspi.Role.COMBO_BOX)
        check(Atspi.Component.grab_focus(chosen), "the drop-down did not take the focus")
        wait_for("the drop-down to have the focus", lambda: focused(chosen), timeout=5)
        key(XK_DOWN)
        wait_for("the next item in the drop-down", lambda: selected_item(chosen) == CHOSEN_ITEM)

        # The channel switch beside them: its label, its checked state, and both ways to
        # toggle it.
        switch = tree.by_name(labels[SWITCH_LABEL], Atspi.Role.CHECK_BOX)
        was_on = checked(switch)
        press(switch)
        wait_for("the switch toggled by its action", lambda: checked(switch) != was_on, timeout=10)
        check(Atspi.Component.grab_focus(switch), "the switch did not take the focus")
        wait_for("the switch to have the focus", lambda: focused(switch), timeout=5)
        key(XK_SPACE)
        wait_for("the switch toggled back by Space", lambda: checked(switch) == was_on, timeout=10)
        print(f"{SWITCH} read {'on' if was_on else 'off'}, toggled and back", flush=True)

        log_pane = tree.by_name(texts["log.title"], not_role=Atspi.Role.LABEL)
        press(tree.by_name(texts["cmd.save"], Atspi.Role.PUSH_BUTTON))
        wait_for(
            "both save confirmations in the log",
            lambda: text_of(log_pane).count(save_success) >= 2,
        )

        # Exactly the two changes, in the order of the parameter table, with the values shown.
        sent = writes_in(open(sim_log, "rb").read()[before_save:])
        expected = [
            (EDITED_COMMAND.encode(), TYPED_VALUE.encode()),
            (CHOSEN_COMMAND.encode(), CHOSEN_ITEM.encode()),
        ]
        check(sent == expected, f"Save sent {sent!r}; only the two changes should have been written")

        # What the terminal holds now is what a new Load shows.
        Atspi.EditableText.set_text_contents(field, "")
        press(load_button)
        wait_for("the saved value loaded back", lambda: text_of(field) == TYPED_VALUE)
        check(selected_item(chosen) == CHOSEN_ITEM, "the drop-down lost the saved item on Load")

        press(close_window)
        status = program.wait(timeout=20)
        check(status == 0, f"the program ended with status {status} after Close")
        program = None
        print("passed", flush=True)
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr, flush=True)
        return 1
    finally:
        for process in (program, sim):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)


def selected_item(combo):
    """The name of the selected item of a drop-down list, as a screen reader reads it; for a
    list that also takes typed text (the port selector), the text of its edit field."""
    typed = None
    for child_index in range(combo.get_child_count()):
        items = combo.get_child_at_index(child_index)
        if items is None:
            continue
        if items.get_role() == Atspi.Role.TEXT:
            text = items.get_text_iface()
            typed = text.get_text(0, text.get_character_count()) if text else items.get_name()
            continue
        for index in range(items.get_child_count()):
            item = items.get_child_at_index(index)
            if item is not None and states_of(item).contains(Atspi.StateType.SELECTED):
                return item.get_name()
    return typed


def with_own_display_and_bus(argv):
    """Runs this script again inside an X server and a D-Bus session of its own.

    Xvfb picks a free display itself (-displayfd), so runs in parallel cannot race for one,
    and does not reset when a client leaves (a reset refuses new clients for a moment).
    The bus starts inside the X server's environment, so that the accessibility registry it
    starts can type keys into that server.
    """
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,),
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    try:
        with os.fdopen(read_end) as display_pipe:
            display = display_pipe.readline().strip()
        if not display:
            print("FAILED: the X server did not start", file=sys.stderr)
            return 1
        env = dict(os.environ, DISPLAY=":" + display)
        env.pop("WAYLAND_DISPLAY", None)
        command = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner"]
        # In a session of its own, so that a run that hangs goes with everything it started.
        inner = subprocess.Popen(command + argv, env=env, start_new_session=True)
        try:
            return inner.wait(timeout=150)
        except subprocess.TimeoutExpired:
            os.killpg(inner.pid, signal.SIGKILL)
            inner.wait()
            print("FAILED: the run did not end within 150 s", file=sys.stderr)
            return 1
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program-dir", required=True, help="the build's program folder (bin)")
    parser.add_argument("--skin-texts", required=True, help="the folder of the skins' text tables")
    parser.add_argument("--language", type=int, choices=(0, 1), default=0)
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inner:
        return with_own_display_and_bus(sys.argv[1:])
    args.program_dir = os.path.abspath(args.program_dir)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
