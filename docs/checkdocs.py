#!/usr/bin/env python3
"""Reports what Doxygen lets pass undocumented: enum values, and headers without a @file comment
(whose macros and free functions Doxygen then leaves out silently). Reads Doxygen's XML output;
prints one line per fault in Doxygen's warning format and exits 1 if there is any."""

import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def documented(element):
    """Whether the element has a brief or a detailed description with any text."""
    for tag in ("briefdescription", "detaileddescription"):
        description = element.find(tag)
        if description is not None and "".join(description.itertext()).strip():
            return True
    return False


def location(element):
    where = element.find("location")
    if where is None:
        return "?:0"
    return "%s:%s" % (where.get("file", "?"), where.get("line", "0"))


def undocumented_enum_values(compound):
    for enum in compound.iter("memberdef"):
        if enum.get("kind") != "enum" or enum.get("prot") == "private":
            continue
        enum_name = enum.findtext("name")
        enum_name = "an unnamed enum" if enum_name.startswith("@") else "enum " + enum_name
        for value in enum.findall("enumvalue"):
            if not documented(value):
                yield "%s: error: Enum value %s of %s of %s is not documented." % (
                    location(enum), value.findtext("name"), enum_name, compound.findtext("compoundname"))


def undocumented_file(compound):
    if compound.get("kind") == "file" and compound.findtext("compoundname").endswith(".h") \
            and not documented(compound):
        yield "%s: error: Header %s has no @file documentation." % (
            location(compound), compound.findtext("compoundname"))


def main(xml_dir):
    faults = []
    for path in sorted(Path(xml_dir).glob("*.xml")):
        if path.name in ("index.xml", "Doxyfile.xml"):
            continue
        for compound in ET.parse(path).getroot().iter("compounddef"):
            faults.extend(undocumented_enum_values(compound))
            faults.extend(undocumented_file(compound))
    for fault in sorted(set(faults)):
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
