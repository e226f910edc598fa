#!/usr/bin/python3
"""scripts/check-layers on a copy of src/: it passes on the tree as it is and fails, naming file and line, on each
kind of fault planted into the copy."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-layers"


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.src = pathlib.Path(self.folder.name) / "src"
        shutil.copytree(ROOT / "src", self.src)

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self):
        done = subprocess.run([sys.executable, str(SCRIPT), str(self.src)], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def plant(self, relative, line_number, text):
        """Inserts `text` as line `line_number` (1-based) of the file."""
        path = self.src / relative
        lines = path.read_text().splitlines(keepends=True)
        lines.insert(line_number - 1, text + "\n")
        path.write_text("".join(lines))

    def expect_failure(self, needle):
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn(needle, output)

    def test_the_tree_passes(self):
        code, output = self.run_check()
        self.assertEqual(code, 0, output)

    def add_rows(self, *rows):
        """Adds rows to the copy's layers table."""
        readme = self.src / "README.md"
        text = readme.read_text()
        start = text.index("```layers\n")
        end = text.index("```", start + 9)
        readme.write_text(text[:end] + "".join(row + "\n" for row in rows) + text[end:])

    def write(self, relative, text):
        path = self.src / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def test_an_area_inside_an_area_has_its_own_row(self):
        # lab/session is an area of its own: lab (made up for the copy) may include it, and it may include only
        # what its row says.
        self.add_rows("lab/session: types", "lab: lab/session types")
        self.write("lab/session/state.hpp", '#pragma once\n#include "types/trade.hpp"\n')
        self.write("lab/page.cpp", '#include "lab/session/state.hpp"\n')
        code, output = self.run_check()
        self.assertEqual(code, 0, output)
        self.plant("lab/session/state.hpp", 3, '#include "lab/page.hpp"')
        self.write("lab/page.hpp", "#pragma once\n")
        self.expect_failure("lab/session/state.hpp:3: lab/session includes lab/page.hpp, but lab/session may include "
                            "only: types")

    def test_an_upward_include_fails_with_file_and_line(self):
        self.plant("types/trade.hpp", 3, '#include "hub/hub.hpp"')
        self.expect_failure("types/trade.hpp:3: types includes hub/hub.hpp, but types may include only: nothing")

    def test_a_sideways_include_fails(self):
        # book and store sit side by side: neither may include the other.
        self.plant("book/book_state.cpp", 2, '#include "store/store.hpp"')
        self.expect_failure("book/book_state.cpp:2: book includes store/store.hpp")

    def test_a_venue_comparison_outside_the_adapters_fails(self):
        self.plant("hub/hub.cpp", 2, "static bool is_okx(kestrune::types::VenueId v) { return v == types::VenueId::okx; }")
        self.expect_failure("hub/hub.cpp:2: names the venue VenueId::okx")

    def expect_planted_faults(self, relative, faults):
        """Plants each (text, needle) as lines 2, 3, … of the file; the check must fail naming every one."""
        for number, (text, _) in enumerate(faults, 2):
            self.plant(relative, number, text)
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        for number, (_, needle) in enumerate(faults, 2):
            self.assertIn(f"{relative}:{number}: {needle}", output)

    def test_a_venue_url_or_host_outside_the_adapters_fails(self):
        self.expect_planted_faults("commands/market_caps.cpp", [
            ('static const char* url = "https://api.bybit.com/v5/market/tickers";',
             "names the venue host 'api.bybit.com'"),
            ("static const auto row = kestrune::net::Endpoint::okx_rest;", "builds a URL on Endpoint::okx_rest")])

    def test_venue_knowledge_inside_the_adapters_and_in_comments_passes(self):
        self.plant("adapters/venue.cpp", 2, 'static const char* url = "wss://stream.bybit.com";  // VenueId::bybit')
        self.plant("hub/hub.cpp", 2, "// Bybit's feed (VenueId::bybit, stream.bybit.com) is read by its adapter.")
        code, output = self.run_check()
        self.assertEqual(code, 0, output)

    def test_a_service_url_or_host_outside_its_folder_fails(self):
        self.expect_planted_faults("stats/coingecko_market.cpp", [
            ('static const char* url = "https://api.coingecko.com/api/v3/search";',
             "names the service host 'api.coingecko.com'"),
            ("static const auto row = kestrune::net::Endpoint::coingecko_rest;",
             "builds a URL on Endpoint::coingecko_rest")])

    def test_a_service_row_inside_its_folder_and_its_web_domain_elsewhere_pass(self):
        # The site's domain is no API host: the docs finder's link rules name it.
        self.plant("services/coingecko/coingecko_urls.cpp", 2,
                   "static const auto row = kestrune::net::Endpoint::coingecko_rest;")
        self.plant("unlock_docs/link_rules.cpp", 2, 'static const char* site = "www.coingecko.com";')
        code, output = self.run_check()
        self.assertEqual(code, 0, output)

    def test_a_service_row_missing_from_the_endpoint_table_fails(self):
        readme = self.src / "README.md"
        readme.write_text(readme.read_text().replace("\ncoingecko_rest:", "\ncoingecko_api:"))
        self.expect_failure("expected 'endpoint row: files' for a row of net/endpoints.hpp, got 'coingecko_api:")

    def test_a_table_with_a_cycle_fails(self):
        readme = self.src / "README.md"
        readme.write_text(readme.read_text().replace("\ntypes:\n", "\ntypes: hub\n"))
        self.expect_failure("the allowed edges have a cycle: types -> hub -> types")

    def test_an_area_missing_from_the_table_fails(self):
        (self.src / "extra").mkdir()
        (self.src / "extra" / "thing.hpp").write_text("#pragma once\n")
        self.expect_failure("extra/thing.hpp: the area 'extra' is not in README.md's layers table")


if __name__ == "__main__":
    unittest.main()
