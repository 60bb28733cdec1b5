"""The library's texts that the documents copy are the library's: every "VKRnnnnX Text"
in README.md, README.txt and the manual pages (as Linux and Windows format them) is the
start of that code's text in the return-code table, or the whole text followed by a detail
such as a file. A text edited in the table, or copied wrong, fails here."""
import os
import re
import shutil
import subprocess

import harness as h

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
TABLE = os.path.join(ROOT, "vkrapi", "return_code_table.h")
PAGES = ["credprime.1", "vkradm.8", "kpl.sys.5"]
# A copy runs from its code to the end of the quotation, code span or table cell it is in,
# or to an ellipsis that marks it cut short.
COPY = re.compile(r"(VKR\d{4}[A-Z]) ([A-Z][^`|\"\u201c\u201d]*?)(?=\.\.\.|[`|\"\u201c\u201d]|$)")


def table_texts():
    """The text of each code, from the table's rows (its string literals joined)."""
    with open(TABLE) as f:
        source = f.read()
    texts = {}
    for row in re.finditer(r"^(?:RETURN|PUBLIC)_CODE\((.*?\")\)\s*$", source, re.M | re.S):
        text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', row.group(1)))
        texts[text.split(" ", 1)[0]] = text
    return texts


def documents():
    """Each document's name and its text, blanks and line ends made single blanks."""
    docs = []
    for name in ("README.md", os.path.join("packaging", "windows", "README.txt.in")):
        with open(os.path.join(ROOT, name)) as f:
            docs.append((name, f.read()))
    groff = shutil.which("groff")
    if groff is None:
        h.skip("groff is not installed (Debian's groff-base)")
    for page in PAGES:
        for platform in ("0", "1"):
            done = subprocess.run([groff, "-t", "-man", "-Tascii", "-P-cbou", "-rHY=0",
                                   "-rwindows=" + platform, os.path.join(ROOT, "man", page)],
                                  stdout=subprocess.PIPE, timeout=h.HANG_LIMIT)
            # Undo the page's own line breaks and the hyphens groff breaks words at.
            text = re.sub(r"-\n\s+", "-", done.stdout.decode())
            docs.append(("%s (windows=%s)" % (page, platform), text))
    return [(name, re.sub(r"\s+", " ", text)) for name, text in docs]


texts = table_texts()
h.check(len(texts) > 30 and texts.get("VKR2010E", "").startswith("VKR2010E The client"),
        "the return-code table is read: %d codes" % len(texts))
copies = 0
for name, text in documents():
    for match in COPY.finditer(text):
        code, copied = match.group(1), (match.group(1) + " " + match.group(2)).rstrip(" ")
        if len(copied.split()) < 4:
            continue  # a code and a word or two of prose, not a copy of its text
        copies += 1
        h.check(code in texts, "%s: %s is a code of the table" % (name, code))
        whole = texts.get(code, "")
        h.check(whole.startswith(copied) or copied.startswith(whole.rstrip(" ")),
                "%s copies %s's text as the table has it:\n  copied: %r\n  table:  %r"
                % (name, code, copied, whole))
h.check(copies >= 20, "the documents' copies of the library's texts are found (%d)" % copies)
h.done()
