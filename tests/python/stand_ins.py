# SPDX-License-Identifier: MIT
"""Stand-in programs for the module's tests: shell scripts, written into a
folder of the test's own, that misbehave as a real program could."""

import os
import shutil
import tempfile


class StandInFolder:
    """A test case mixin: self.folder, made before each test and removed
    after it, and stand_in(body), the script in it named stand_in_name."""

    stand_in_name = "program"

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def stand_in(self, body):
        path = os.path.join(self.folder, self.stand_in_name)
        with open(path, "w") as file:
            file.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)
        return path
