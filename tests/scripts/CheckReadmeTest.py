"""scripts/check-readme holds each documented option against the help of
its own command, on the help of the built kelsim.

  CheckReadmeTest.py CHECK_README KELSIM
"""
import subprocess
import sys
import types
import unittest

CHECK_README, KELSIM = sys.argv[1], sys.argv[2]


def load_checker():
    # The script has no .py name: its source runs in a module of its own.
    module = types.ModuleType("check_readme")
    module.__file__ = CHECK_README
    with open(CHECK_README, encoding="utf-8") as source:
        exec(compile(source.read(), CHECK_README, "exec"), module.__dict__)
    return module


class UsageAgainstHelp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.checker = load_checker()
        cls.help = subprocess.run([KELSIM, "--help"], stdout=subprocess.PIPE, text=True, check=True).stdout

    def failures(self, *lines, prose=""):
        block = ["kelsim [--root DIR] COMMAND ..."] + list(lines)
        return self.checker.usage_failures("kelsim", self.help, block, prose)

    def test_an_option_under_another_command_fails(self):
        cases = [
            (["  create ae --transmit-pause 1"], "--transmit-pause", "create ae"),
            (["  create can|lin|flexray [--name N]", "         [--speed MBITS]"], "--speed", "create can|lin|flexray"),
            (["  fault NAME [--busy N] [--pci-device ID]"], "--pci-device", "fault NAME"),
            (["  list", "  selftest NAME [--owner PID]"], "--owner", "selftest NAME"),
            (["  list [--owner PID]"], "--owner", "list"),
            # An ae board's fault option under the other boards' fault.
            (["  fault NAME [--busy N] [--interrupt N]"], "--interrupt", "fault NAME"),
            # A later column's options are its own command's.
            (["  connect NAME PORT BUS   disconnect NAME PORT [--owner PID]"], "--owner", "disconnect NAME"),
        ]
        for lines, option, command in cases:
            with self.subTest(lines=lines):
                self.assertEqual(self.failures(*lines),
                                 [f"kelsim: option {option} is not in the help of {command}"])

    def test_options_under_their_own_commands_pass(self):
        cases = [
            ["  create ae [--name N] [--speed MBITS] [--pci-device ID]"],
            ["  create can|lin|flexray [--name N] [--bus pci|usb|module|controller]", "         [--node-delay MS]"],
            ["  fault NAME [--busy N] [--transmit-pause 1|0]", "  fault AE-NAME [--interrupt N] [--pulled]"],
            ["  connect NAME PORT BUS              disconnect NAME PORT", "  connect NAME PORT tap:IF [--owner PID]"],
            ["  remove NAME | --all"],
            ["  connect NAME PORT tap:IF [--owner PID]   disconnect NAME PORT"],
        ]
        for lines in cases:
            with self.subTest(lines=lines):
                self.assertEqual(self.failures(*lines), [])

    def test_options_outside_a_command_are_held_against_the_whole_help(self):
        self.assertEqual(self.failures("  list", prose="see `--steps` and `--no-such-option`"),
                         ["kelsim: option --no-such-option is not in its help"])
        self.assertEqual(self.failures("  frobnicate NAME"), ["kelsim: command frobnicate is not in its help"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
