"""Writes a copy of an AUTOSAR file that the importer can convert.

Release 3: a SYSTEM whose FIBEX-ELEMENT-REFS name every cluster and
ECU-INSTANCE, an I-PDU-TRIGGERING on each physical channel for every PDU its
frames carry that has none yet, and the DEST attribute on references that
lack it.

Release 4: the (first, else a new) SYSTEM gets FIBEX-ELEMENTS with a
FIBEX-ELEMENT-REF-CONDITIONAL per cluster and ECU-INSTANCE, each physical
channel without COMM-CONNECTORS gets one naming every connector of its
protocol, and references without DEST get the tag of their target.

With --pdu-lengths, a PDU carried by a frame whose LENGTH is not a
positive number of whole bytes in bits gets its frame's length in bits
(release 3); a PDU-TO-FRAME-MAPPING without START-POSITION gets 0, and a PDU
whose LENGTH in bytes reaches past the end of its frame gets the bytes the
frame has from the PDU's START-POSITION on (release 4).

usage: patch_ar3.py SOURCE TARGET [--pdu-lengths]"""
import sys

from lxml import etree


def local(element):
    return etree.QName(element).localname


def short_name(element, ns):
    name = element.find(ns + "SHORT-NAME")
    return name.text.strip() if name is not None and name.text else None


def index_paths(root, ns):
    """Absolute SHORT-NAME path -> element, for every element with a SHORT-NAME."""
    paths = {}

    def walk(element, prefix):
        name = short_name(element, ns)
        if name is not None:
            prefix = prefix + "/" + name
            paths.setdefault(prefix, element)
        for child in element:
            if isinstance(child.tag, str):
                walk(child, prefix)

    walk(root, "")
    return paths


def path_of(element, ns):
    names = []
    while element is not None:
        name = short_name(element, ns)
        if name is not None:
            names.append(name)
        element = element.getparent()
    return "/" + "/".join(reversed(names))


def fix_pdu_lengths(root, ns, paths):
    for frame in root.iter(ns + "FRAME"):
        frame_length = (frame.findtext(ns + "FRAME-LENGTH") or "").strip()
        for pdu_ref in frame.iter(ns + "PDU-REF"):
            pdu = paths.get((pdu_ref.text or "").strip())
            length = pdu.find(ns + "LENGTH") if pdu is not None else None
            text = (length.text or "").strip() if length is not None else ""
            if length is not None and frame_length.isdigit() and not (text.isdigit() and int(text) > 0
                                                                      and int(text) % 8 == 0):
                length.text = str(8 * int(frame_length))


def add_missing_dest(root, paths):
    """References without DEST get the tag of their target."""
    for element in root.iter():
        if isinstance(element.tag, str) and local(element).endswith("-REF") and "DEST" not in element.attrib:
            found = paths.get((element.text or "").strip())
            if found is not None:
                element.set("DEST", local(found))


def fit_pdu_lengths_ar4(root, ns):
    paths = index_paths(root, ns)
    for frame in root.iter(ns + "CAN-FRAME"):
        frame_length = (frame.findtext(ns + "FRAME-LENGTH") or "").strip()
        if not frame_length.isdigit():
            continue
        for mapping in frame.iter(ns + "PDU-TO-FRAME-MAPPING"):
            if mapping.find(ns + "START-POSITION") is None:
                etree.SubElement(mapping, ns + "START-POSITION").text = "0"
            pdu = paths.get((mapping.findtext(ns + "PDU-REF") or "").strip())
            length = pdu.find(ns + "LENGTH") if pdu is not None else None
            start = (mapping.findtext(ns + "START-POSITION") or "0").strip()
            if length is None or not (length.text or "").strip().isdigit() or not start.isdigit():
                continue
            room = int(frame_length) - int(start) // 8
            if int(length.text.strip()) > room >= 0:
                length.text = str(room)


def patch_ar4(tree, root, ns, pdu_lengths=False):
    add_missing_dest(root, index_paths(root, ns))
    if pdu_lengths:
        fit_pdu_lengths_ar4(root, ns)
    members = [e for e in root.iter() if isinstance(e.tag, str) and
               (local(e).endswith("-CLUSTER") and not local(e).endswith("NM-CLUSTER") or local(e) == "ECU-INSTANCE")]
    for channel in root.iter():
        if not isinstance(channel.tag, str) or not local(channel).endswith("-PHYSICAL-CHANNEL"):
            continue
        if channel.find(ns + "COMM-CONNECTORS") is not None:
            continue
        connector_tag = local(channel).replace("-PHYSICAL-CHANNEL", "-COMMUNICATION-CONNECTOR")
        connectors = list(root.iter(ns + connector_tag))
        if not connectors:
            continue
        holder = etree.Element(ns + "COMM-CONNECTORS")
        for connector in connectors:
            conditional = etree.SubElement(holder, ns + "COMMUNICATION-CONNECTOR-REF-CONDITIONAL")
            ref = etree.SubElement(conditional, ns + "COMMUNICATION-CONNECTOR-REF", DEST=connector_tag)
            ref.text = path_of(connector, ns)
        channel.insert(1, holder)
    system = next(root.iter(ns + "SYSTEM"), None)
    if system is None:
        package = etree.SubElement(root.find(ns + "AR-PACKAGES"), ns + "AR-PACKAGE")
        etree.SubElement(package, ns + "SHORT-NAME").text = "PatchedSystem"
        system = etree.SubElement(etree.SubElement(package, ns + "ELEMENTS"), ns + "SYSTEM")
        etree.SubElement(system, ns + "SHORT-NAME").text = "System"
    elements = system.find(ns + "FIBEX-ELEMENTS")
    if elements is None:
        elements = etree.SubElement(system, ns + "FIBEX-ELEMENTS")
    for member in members:
        conditional = etree.SubElement(elements, ns + "FIBEX-ELEMENT-REF-CONDITIONAL")
        ref = etree.SubElement(conditional, ns + "FIBEX-ELEMENT-REF", DEST=local(member))
        ref.text = path_of(member, ns)


def patch(source, target, pdu_lengths=False):
    tree = etree.parse(source)
    root = tree.getroot()
    ns = "{%s}" % etree.QName(root).namespace
    if "r4" in ns:
        patch_ar4(tree, root, ns, pdu_lengths)
        tree.write(target, xml_declaration=True, encoding="UTF-8")
        return
    paths = index_paths(root, ns)
    add_missing_dest(root, paths)

    if pdu_lengths:
        fix_pdu_lengths(root, ns, paths)

    # Every channel triggers the PDUs that its frames carry.
    for channel in root.iter(ns + "PHYSICAL-CHANNEL"):
        triggerings = channel.find(ns + "I-PDU-TRIGGERINGS")
        if triggerings is None:
            triggerings = etree.SubElement(channel, ns + "I-PDU-TRIGGERINGS")
        triggered = {(r.text or "").strip() for r in triggerings.iter(ns + "I-PDU-REF")}
        for frame_ref in channel.iter(ns + "FRAME-REF"):
            frame = paths.get((frame_ref.text or "").strip())
            if frame is None:
                continue
            for pdu_ref in frame.iter(ns + "PDU-REF"):
                pdu_path = (pdu_ref.text or "").strip()
                if pdu_path in triggered:
                    continue
                triggered.add(pdu_path)
                triggering = etree.SubElement(triggerings, ns + "I-PDU-TRIGGERING")
                etree.SubElement(triggering, ns + "SHORT-NAME").text = "Triggering_" + pdu_path.split("/")[-1]
                ref = etree.SubElement(triggering, ns + "I-PDU-REF", DEST=pdu_ref.get("DEST", "SIGNAL-I-PDU"))
                ref.text = pdu_path

    # A SYSTEM naming the clusters and ECUs, in a package of its own.
    members = [e for e in root.iter() if isinstance(e.tag, str) and
               (local(e).endswith("-CLUSTER") or local(e) == "ECU-INSTANCE")]
    packages = root.find(ns + "TOP-LEVEL-PACKAGES")
    package = etree.SubElement(packages, ns + "AR-PACKAGE")
    etree.SubElement(package, ns + "SHORT-NAME").text = "PatchedSystem"
    system = etree.SubElement(etree.SubElement(package, ns + "ELEMENTS"), ns + "SYSTEM")
    etree.SubElement(system, ns + "SHORT-NAME").text = "System"
    refs = etree.SubElement(system, ns + "FIBEX-ELEMENT-REFS")
    for member in members:
        ref = etree.SubElement(refs, ns + "FIBEX-ELEMENT-REF", DEST=local(member))
        ref.text = path_of(member, ns)

    tree.write(target, xml_declaration=True, encoding="UTF-8")


if __name__ == "__main__":
    patch(sys.argv[1], sys.argv[2], "--pdu-lengths" in sys.argv[3:])
