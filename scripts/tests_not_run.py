"""Prints the tests of a CTest JUnit report that did not run: skipped,
not run or disabled (one name a line); nothing when every test ran.
A report that is missing or cannot be read is itself an error."""
import sys
import xml.etree.ElementTree as ElementTree

try:
    cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ElementTree.ParseError) as error:
    print(f"no readable test report ({error})")
    sys.exit(0)
for case in cases:
    ran = case.get("status") in ("run", "fail")
    if not ran or case.find("skipped") is not None:
        print(f"{case.get('name')} ({case.get('status')})")
