#!/usr/bin/python3
"""Tests of services.py: /usr/bin/python3 .ci/cluster/test_services.py"""
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import services  # noqa: E402


def read(path):
    with open(path) as file:
        return file.read()


def ipv6():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class Loopback(unittest.TestCase):
    def listen(self, family, kind, address):
        s = socket.socket(family, kind)
        self.addCleanup(s.close)
        s.bind((address, 0))
        if kind == socket.SOCK_STREAM:
            s.listen()
        return s.getsockname()[1]

    def test_each_listener_is_judged_by_its_address(self):
        cases = [(socket.AF_INET, socket.SOCK_STREAM, "127.0.0.1", True),
                 (socket.AF_INET, socket.SOCK_STREAM, "0.0.0.0", False),
                 (socket.AF_INET, socket.SOCK_DGRAM, "127.0.0.1", True),
                 (socket.AF_INET, socket.SOCK_DGRAM, "0.0.0.0", False)]
        if ipv6():
            cases += [(socket.AF_INET6, socket.SOCK_STREAM, "::1", True),
                      (socket.AF_INET6, socket.SOCK_STREAM, "::", False)]
        for family, kind, address, fine in cases:
            with self.subTest(address=address, kind=kind):
                port = self.listen(family, kind, address)
                found = services.listeners([os.getpid()])
                self.assertIn((os.getpid(), address, port), found)
                if fine:
                    services.check_loopback([os.getpid()])
                else:
                    with self.assertRaisesRegex(services.Failure, f"on {address} port {port}"):
                        services.check_loopback([os.getpid()])
                self.doCleanups()

    def test_a_check_that_sees_too_few_listeners_fails(self):
        self.listen(socket.AF_INET, socket.SOCK_STREAM, "127.0.0.1")
        self.assertEqual(len(services.check_loopback([os.getpid()], at_least=1)), 1)
        with self.assertRaisesRegex(services.Failure, "1 listening sockets"):
            services.check_loopback([os.getpid()], at_least=2)

    def test_a_connected_socket_is_no_listener(self):
        # A TCP client, and a UDP socket connected to a peer, which hears
        # only that peer.
        port = self.listen(socket.AF_INET, socket.SOCK_STREAM, "127.0.0.1")
        client = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(client.close)
        connected = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(connected.close)
        connected.bind(("127.0.0.1", 0))
        connected.connect(("127.0.0.1", port))
        self.assertEqual([p for _, _, p in services.listeners([os.getpid()])], [port])

    def test_the_ipv4_mapped_loopback_is_loopback(self):
        self.assertTrue(services.is_loopback("::ffff:127.0.0.1"))
        self.assertFalse(services.is_loopback("::ffff:10.0.0.1"))


class Lives(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.log = os.path.join(self.folder.name, "log")

    def child_of(self, command):
        """The service and the pid of the child that it writes first to its log."""
        process = services.start(["sh", "-c", command], self.log)
        child = services.wait_until(lambda: read(self.log).strip(), "no child pid")
        return process, int(child)

    def test_stop_ends_the_whole_group(self):
        # (the leader, the child): both end on TERM; the child ignores it;
        # both ignore it and need the KILL after the grace.
        cases = [("sleep 300 & echo $!; wait", 0.0, 5),
                 ('(trap "" TERM; exec sleep 300) & echo $!; wait', 0.0, 5),
                 ('trap "" TERM; sleep 300 & echo $!; wait', 0.5, 5)]
        for command, least, most in cases:
            with self.subTest(command=command):
                open(self.log, "w").close()
                process, child = self.child_of(command)
                started = time.monotonic()
                services.stop(process, grace=0.5)
                took = time.monotonic() - started
                self.assertIsNotNone(process.poll())
                services.wait_until(lambda: services._ended(child), "the child lives on", timeout=5)
                self.assertGreaterEqual(took, least)
                self.assertLess(took, most)

    def test_stop_by_pid_and_of_an_ended_service(self):
        process, child = self.child_of("sleep 300 & echo $!; wait")
        services.stop(process.pid, grace=2)
        services.wait_until(lambda: services._ended(child), "the child lives on", timeout=5)
        self.assertEqual(services.stop(process), process.wait())

    def test_the_log_gets_both_streams(self):
        process = services.start(["sh", "-c", "echo out; echo err >&2"], self.log)
        process.wait()
        self.assertEqual(read(self.log), "out\nerr\n")

    def test_services_stops_what_is_left_last_first(self):
        order = os.path.join(self.folder.name, "order")
        with services.Services() as started:
            for name in ("first", "second"):
                started.start(["sh", "-c", f"trap 'echo {name} >>{order}; exit 0' TERM; sleep 300 & wait"],
                              self.log)
            stopped = started.start(["sleep", "300"], self.log)
            started.stop(stopped)
            time.sleep(0.2)  # the shells set their traps
        self.assertEqual(read(order), "second\nfirst\n")
        self.assertEqual(stopped.returncode, -15)

    def test_services_stop_on_a_signal(self):
        program = ("import os, signal, sys, time; sys.path.insert(0, sys.argv[1]); import services\n"
                   "with services.Services() as started:\n"
                   "    print(started.start(['sleep', '300'], os.devnull).pid, flush=True)\n"
                   "    time.sleep(300)\n")
        runner = subprocess.Popen([sys.executable, "-c", program, os.path.dirname(services.__file__)],
                                  stdout=subprocess.PIPE, text=True)
        child = int(runner.stdout.readline())
        runner.terminate()
        self.assertEqual(runner.wait(timeout=20), 128 + 15)
        self.assertTrue(services._ended(child))


class Waiting(unittest.TestCase):
    def test_wait_until_gives_the_value_or_says_what_it_waited_for(self):
        values = iter([0, "", "ready"])
        self.assertEqual(services.wait_until(lambda: next(values), "never", interval=0), "ready")
        with self.assertRaisesRegex(services.Failure, "^the file after 0.2 s$"):
            services.wait_until(lambda: False, "the file", timeout=0.2)

    def test_wait_ends_at_once_when_the_process_ends(self):
        process = subprocess.Popen(["sh", "-c", "exit 3"])
        started = time.monotonic()
        with self.assertRaisesRegex(services.Failure, "ended with status 3"):
            services.wait_until(lambda: False, "the port", timeout=30, process=process)
        self.assertLess(time.monotonic() - started, 10)

    def test_free_ports_differ_and_take_a_listener(self):
        ports = services.free_ports(3)
        self.assertEqual(len(set(ports)), 3)
        with socket.socket() as s:
            s.bind(("127.0.0.1", ports[0]))
            s.listen()
            services.wait_for_port(ports[0], timeout=5)
        with self.assertRaisesRegex(services.Failure, f"port {ports[1]} after"):
            services.wait_for_port(ports[1], timeout=0.3)


if __name__ == "__main__":
    unittest.main()
