"""Writes word-processor pages for the rendering checks: HTML documents
(text with underlines, strike-through and links; a highlight, a table and
a list; CJK text in an embedded fallback font) converted to PDF by the office suite running headless.
Prints each page written, or "missing: soffice" when the converter is not
installed."""
import os
import shutil
import subprocess
import sys
import tempfile

DOCUMENTS = {
    "office_links": """<html><body style="font-family: 'DejaVu Serif'; font-size: 12pt">
<h2>Links and underlines</h2>
<p>Plain text with an <u>underlined phrase</u> and a <a href="https://example.org/page">link to a page</a>.</p>
<p><s>Struck through words</s> and more <u>underlined</u> text on one line.</p>
<p>Second paragraph with <a href="https://example.org/other">another link</a>, some <b>bold</b>
and <i>italic</i> words and <span style="color: #b03020">coloured text</span>.</p>
<p><a href="https://example.org/last">A last link</a> on a line of its own.</p>
</body></html>""",
    "office_layout": """<html><body style="font-family: 'DejaVu Sans'; font-size: 11pt">
<p>A <span style="background: #ffe080">highlighted phrase</span> in a line of text.</p>
<table border="1" cellpadding="4"><tr><td>Cell one</td><td>Cell two</td></tr>
<tr><td><u>Underlined cell</u></td><td><a href="https://example.org/cell">Linked cell</a></td></tr></table>
<ul><li>First item</li><li>Second item with <b>bold</b> text</li></ul>
</body></html>""",
    "office_cjk": """<html><body style="font-family: 'DejaVu Sans'; font-size: 11pt">
<p>Mixed text: <span style="font-family: 'Droid Sans Fallback'">日本語の文章と中文字符，한국어 텍스트.</span></p>
<p style="font-family: 'Droid Sans Fallback'; font-size: 16pt">漢字かな交じり文 <u>下線付き</u> と
<a href="https://example.org/cjk">リンク</a>。</p>
<p style="font-family: 'Droid Sans Fallback'; font-size: 9pt">小さな文字：東京、北京、서울。</p>
</body></html>""",
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    soffice = shutil.which("soffice")
    if soffice is None:
        print("missing: soffice")
        return
    with tempfile.TemporaryDirectory() as work:
        for name, html in sorted(DOCUMENTS.items()):
            source = os.path.join(work, name + ".html")
            with open(source, "w", encoding="utf-8") as f:
                f.write(html)
            # A profile of its own in the scratch directory, so that runs in
            # parallel do not share one.
            env = dict(os.environ, HOME=work)
            subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                            "--infilter=HTML (StarWriter)", "--convert-to", "pdf:writer_pdf_Export",
                            "--outdir", out, source], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=600, check=True)
            print(os.path.join(out, name + ".pdf"))


if __name__ == "__main__":
    main()
