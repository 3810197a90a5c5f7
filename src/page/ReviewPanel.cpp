// The review panel of the page of drops.
#include "page/ReviewPanel.h"

#include <initializer_list>
#include <utility>

#include "core/NumberText.h"

namespace {

// `text` as a JSON string that may stand inside a <script> element: the
// quote, the backslash, control bytes and the characters of markup
// escaped.
void AppendJson(std::string& s, const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    s += '"';
    // Works byte by byte and appends to what s already holds. Bytes of 0x80 and above are copied
    // unchanged, so UTF-8 text keeps its multibyte sequences.
    for (char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative: it would pass the test c <
        // 0x20 and give a negative index into kHex. The cast keeps it at 195.
        const unsigned char c = static_cast<unsigned char>(ch);
        // JSON itself demands the escape for control bytes, the quote and the backslash. The other
        // three are for the markup around it: a text holding "</script>" would end the data
        // element early, and a bare & or < would break the page where it is read as XML.
        // JSON.parse turns all of them back into the plain characters.
        if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
            s += "\\u00";
            s += kHex[c >> 4];
            s += kHex[c & 15];
        } else {
            s += ch;
        }
    }
    s += '"';
}

// A JSON object of texts: {"name":"value",...}, left open when not
// `close`, for more members.
void AppendObject(std::string& s, std::initializer_list<std::pair<const char*, std::string>> members, bool close)
{
    // Members are written in the order of the list, and each value goes out as a string, also when
    // it is a depth; the script compares and shows them as text. An empty value stays in the
    // object as "" and is not left out, so the script can read every member without testing that
    // it is there.
    s += '{';
    bool first = true;
    for (const auto& [name, value] : members) {
        if (!first) s += ',';
        first = false;
        AppendJson(s, name);
        s += ':';
        AppendJson(s, value);
    }
    // With close false the caller must add its further members, each with a leading comma, and
    // then the closing brace itself.
    if (close) s += '}';
}

// A depth for the form: metres with at most two decimals.
std::string DepthText(float metres)
{
    // Two decimals are always asked for, and the trimming below relies on the point this puts in
    // the text: the loop that strips zeros stops there at the latest. Without a point, "100" would
    // be cut to "1".
    std::string s = Fixed(static_cast<double>(metres), 2);
    while (s.back() == '0') s.pop_back();
    // Only a whole number of metres still ends in the point here: 12.50 has become "12.5", while
    // 100.00 has become "100." and now turns into "100". Zero goes from "0.00" to "0".
    if (s.back() == '.') s.pop_back();
    return s;
}

// The selectors depend on names set elsewhere: the script puts the class decided on a table row
// and on the note in its verdict cell, and added on the list items of pending decisions. A class
// renamed here must be renamed in kPanelScript too.
const char kPanelStyle[] =
    "<style>\n"
    "td.verdict button.review{margin-left:6px;font-size:12px}\n"
    "tr.decided td:first-child{box-shadow:inset 4px 0 #0072b2}\n"
    "span.decided{display:block;color:#0072b2;font-size:12px}\n"
    "#review{position:fixed;top:0;right:0;bottom:0;width:min(560px,100%);overflow:auto;background:#fff;"
    "border-left:2px solid #999;padding:12px 16px;box-sizing:border-box;box-shadow:-4px 0 12px rgba(0,0,0,.2)}\n"
    "#review img{width:100%;border:1px solid #ddd}\n"
    "#review h2{font-size:17px;margin:0 40px 8px 0}\n"
    "#review-close{position:absolute;top:10px;right:12px}\n"
    "#review form label{display:block;margin:6px 0}\n"
    "#review form input,#review form select{font:inherit;max-width:100%}\n"
    "#review li.added{color:#0072b2}\n"
    "#review-problem{color:#b00}\n"
    "</style>\n";

// The script finds these elements by id, so an id changed here breaks the lookup there. The panel
// starts hidden and is shown by the script's open(). The code list is empty because the script
// fills it from the data, and it enables the two depth fields according to the reach of the chosen
// code. The save button stands outside the panel so that it works while the panel is closed.
const char kPanelMarkup[] =
    "<p class=\"review-save\"><button type=\"button\" id=\"review-save\">Save the decisions (quorvex-decisions.csv)</button> "
    "<span id=\"review-count\"></span></p>\n"
    "<div id=\"review\" hidden=\"hidden\">\n"
    "<button type=\"button\" id=\"review-close\">Close</button>\n"
    "<h2>Review of drop <span id=\"review-n\"></span></h2>\n"
    "<p>UUID <code id=\"review-uuid\"></code></p>\n"
    "<p>Automatic verdict: <span id=\"review-verdict\"></span><br/>Checks that flagged a level: <span id=\"review-checks\"></span></p>\n"
    "<p id=\"review-picture\"></p>\n"
    "<h3>Decisions</h3>\n<ul id=\"review-list\"></ul>\n"
    "<form id=\"review-form\">\n"
    "<label>Code <select id=\"review-code\"></select></label>\n"
    "<label>Depth (m) <input id=\"review-depth\" inputmode=\"decimal\" size=\"8\"/></label>\n"
    "<label>End depth (m), for a range <input id=\"review-to\" inputmode=\"decimal\" size=\"8\"/></label>\n"
    "<label>Comment <input id=\"review-comment\" size=\"40\"/></label>\n"
    "<label>Operator <input id=\"review-operator\" size=\"20\"/></label>\n"
    "<button type=\"submit\" id=\"review-add\">Add the decision</button> <span id=\"review-problem\"></span>\n"
    "</form>\n"
    "</div>\n";

// The script. Decisions added and the form as typed are kept in the
// browser's storage under the page's path; the operator under a key of its
// own, for every page.
const char kPanelScript[] =
    "<script>//<![CDATA[\n"
    "(function () {\n"
    "  var data = JSON.parse(document.getElementById(\"review-data\").textContent);\n"
    "  var codes = data.codes, drops = data.drops, key = \"quorvex-review:\" + location.pathname;\n"
    "  function load(k, d) { try { var v = localStorage.getItem(k); return v ? JSON.parse(v) : d; } catch (e) { return d; } }\n"
    "  function keep(k, v) { try { localStorage.setItem(k, JSON.stringify(v)); } catch (e) {} }\n"
    "  var state = load(key, null) || {added: [], open: -1, draft: null};\n"
    "  function same(a, b) { return a.drop === b.drop && a.code === b.code && a.depth === b.depth && a.to === b.to &&\n"
    "    a.operator === b.operator && a.time === b.time && a.comment === b.comment; }\n"
    "  var applied = [];\n"
    "  drops.forEach(function (d) { d.applied.forEach(function (a) { applied.push(a); }); });\n"
    "  // A decision the run has applied since it was added is no longer pending.\n"
    "  state.added = state.added.filter(function (a) { return !applied.some(function (b) { return same(a, b); }); });\n"
    "  var $ = function (id) { return document.getElementById(id); };\n"
    "  var rows = document.querySelectorAll(\"table.drops tbody tr\"), panel = $(\"review\"), code = $(\"review-code\");\n"
    "  codes.forEach(function (c, i) {\n"
    "    var o = document.createElement(\"option\");\n"
    "    o.value = c[0]; o.textContent = c[0] + \": \" + c[1] + [\" (whole drop)\", \" (from the depth down)\", \" (a range)\"][c[2]];\n"
    "    code.appendChild(o);\n"
    "  });\n"
    "  function reach(c) { for (var i = 0; i < codes.length; ++i) if (codes[i][0] === c) return codes[i][2]; return 0; }\n"
    "  function save() { keep(key, state); }\n"
    "  function mark() {\n"
    "    Array.prototype.forEach.call(rows, function (row, i) {\n"
    "      var pending = drops[i] && state.added.some(function (a) { return a.drop === drops[i].uuid; });\n"
    "      row.classList.toggle(\"decided\", !!pending);\n"
    "      var note = row.querySelector(\"span.decided\");\n"
    "      if (pending && !note) {\n"
    "        note = document.createElement(\"span\"); note.className = \"decided\"; note.textContent = \"decided, not yet applied\";\n"
    "        row.querySelector(\"td.verdict\").appendChild(note);\n"
    "      } else if (!pending && note) note.parentNode.removeChild(note);\n"
    "    });\n"
    "    $(\"review-count\").textContent = applied.length + \" applied by the run, \" + state.added.length + \" added\";\n"
    "  }\n"
    "  function text(a) {\n"
    "    var r = reach(a.code), s = a.code;\n"
    "    if (r === 1) s += \" from \" + a.depth + \" m\";\n"
    "    if (r === 2) s += \" \" + a.depth + (a.to && a.to !== a.depth ? \" to \" + a.to : \"\") + \" m\";\n"
    "    return s + \", \" + a.operator + \", \" + a.time + (a.comment ? \": \" + a.comment : \"\");\n"
    "  }\n"
    "  function list() {\n"
    "    var d = drops[state.open], ul = $(\"review-list\");\n"
    "    ul.textContent = \"\";\n"
    "    d.applied.forEach(function (a) {\n"
    "      var li = document.createElement(\"li\"); li.textContent = text(a) + \" (applied by the run)\"; ul.appendChild(li);\n"
    "    });\n"
    "    state.added.forEach(function (a, i) {\n"
    "      if (a.drop !== d.uuid) return;\n"
    "      var li = document.createElement(\"li\"), b = document.createElement(\"button\");\n"
    "      li.className = \"added\"; li.textContent = text(a) + \" (decided, not yet applied) \";\n"
    "      b.type = \"button\"; b.className = \"remove\"; b.textContent = \"Remove\";\n"
    "      b.addEventListener(\"click\", function () { state.added.splice(i, 1); save(); list(); mark(); });\n"
    "      li.appendChild(b); ul.appendChild(li);\n"
    "    });\n"
    "  }\n"
    "  function fields() { return {code: code.value, depth: $(\"review-depth\").value, to: $(\"review-to\").value,\n"
    "    comment: $(\"review-comment\").value}; }\n"
    "  function ends() { var r = reach(code.value); $(\"review-depth\").disabled = r === 0; $(\"review-to\").disabled = r !== 2; }\n"
    "  function open(i, draft) {\n"
    "    var d = drops[i];\n"
    "    state.open = i;\n"
    "    $(\"review-n\").textContent = String(i + 1);\n"
    "    $(\"review-uuid\").textContent = d.uuid;\n"
    "    $(\"review-verdict\").textContent = d.verdict;\n"
    "    $(\"review-checks\").textContent = d.checks || \"none\";\n"
    "    var picture = $(\"review-picture\"); picture.textContent = \"\";\n"
    "    if (d.plot) { var img = document.createElement(\"img\"); img.src = d.plot; img.alt = \"the drop's profile plot\"; picture.appendChild(img); }\n"
    "    var f = draft || {code: \"QCA\", depth: d.from, to: d.to, comment: \"\"};\n"
    "    code.value = f.code; $(\"review-depth\").value = f.depth; $(\"review-to\").value = f.to; $(\"review-comment\").value = f.comment;\n"
    "    $(\"review-operator\").value = load(\"quorvex-operator\", \"\");\n"
    "    $(\"review-problem\").textContent = \"\";\n"
    "    state.draft = fields();\n"
    "    ends(); list(); save();\n"
    "    panel.hidden = false;\n"
    "  }\n"
    "  function depth(t) { return /^(\\d+\\.?\\d*|\\.\\d+)$/.test(t) && Number(t) <= 11000; }\n"
    "  $(\"review-form\").addEventListener(\"input\", function () {\n"
    "    state.draft = fields(); keep(\"quorvex-operator\", $(\"review-operator\").value); ends(); save();\n"
    "  });\n"
    "  $(\"review-form\").addEventListener(\"submit\", function (e) {\n"
    "    e.preventDefault();\n"
    "    var f = fields(), r = reach(f.code), who = $(\"review-operator\").value.trim(), problem = \"\";\n"
    "    f.depth = r === 0 ? \"\" : f.depth.trim(); f.to = r === 2 ? f.to.trim() : \"\";\n"
    "    if (r !== 0 && !depth(f.depth)) problem = \"the depth: metres from 0 to 11000\";\n"
    "    else if (f.to && (!depth(f.to) || Number(f.to) < Number(f.depth))) problem = \"the end depth: not above the depth\";\n"
    "    else if (!who) problem = \"the operator: who decided\";\n"
    "    $(\"review-problem\").textContent = problem;\n"
    "    if (problem) return;\n"
    "    state.added.push({drop: drops[state.open].uuid, code: f.code, depth: f.depth, to: f.to, operator: who,\n"
    "      time: new Date().toISOString().slice(0, 19) + \"Z\", comment: f.comment});\n"
    "    $(\"review-comment\").value = \"\"; state.draft = fields();\n"
    "    save(); list(); mark();\n"
    "  });\n"
    "  $(\"review-close\").addEventListener(\"click\", function () { panel.hidden = true; state.open = -1; state.draft = null; save(); });\n"
    "  function field(t) { return /[\",\\r\\n]/.test(t) ? '\"' + t.replace(/\"/g, '\"\"') + '\"' : t; }\n"
    "  $(\"review-save\").addEventListener(\"click\", function () {\n"
    "    var csv = data.header + \"\\r\\n\";\n"
    "    applied.concat(state.added).forEach(function (a) {\n"
    "      csv += [a.drop, a.code, a.depth, a.to, a.operator, a.time, a.comment].map(field).join(\",\") + \"\\r\\n\";\n"
    "    });\n"
    "    var link = document.createElement(\"a\");\n"
    "    link.href = URL.createObjectURL(new Blob([csv], {type: \"text/csv\"}));\n"
    "    link.download = \"quorvex-decisions.csv\";\n"
    "    document.body.appendChild(link); link.click(); document.body.removeChild(link);\n"
    "  });\n"
    "  Array.prototype.forEach.call(rows, function (row, i) {\n"
    "    if (!drops[i]) return;\n"
    "    var b = document.createElement(\"button\");\n"
    "    b.type = \"button\"; b.className = \"review\"; b.textContent = \"review\";\n"
    "    b.addEventListener(\"click\", function () { open(i, null); });\n"
    "    row.querySelector(\"td.verdict\").appendChild(b);\n"
    "  });\n"
    "  mark();\n"
    "  if (state.open >= 0 && state.open < drops.length) open(state.open, state.draft);\n"
    "})();\n"
    "//]]></script>\n";

}  // namespace

// Puts together four pieces in a fixed order: style, markup, the data as JSON, and the script that
// reads the data. The script runs as soon as the browser reaches it and pairs drops with table
// rows by position alone: entries[i] belongs to the i-th body row of table.drops and is shown as
// drop i + 1. So the result must come after that table in the page, the entries must be in the
// order of its rows, and each of those rows needs a td.verdict cell to hold the review button.
std::string ReviewPanel(const std::vector<ReviewEntry>& entries)
{
    std::string s = kPanelStyle;
    s += kPanelMarkup;
    // The type application/json keeps the browser from running this element as code; the script
    // fetches its text by the id and parses it.
    s += "<script type=\"application/json\" id=\"review-data\">{\"header\":";
    // The script writes this text as the first line of the saved CSV and adds the line end itself.
    // Under it each row has drop, code, depth, to, operator, time and comment in that order, so
    // the columns of the header have to match.
    AppendJson(s, kDecisionsHeader);
    s += ",\"codes\":[";
    // Each code becomes a triple of code, meaning and reach, which the script reads by position as
    // c[0], c[1] and c[2].
    for (int i = 0; i < kReviewCodeCount; ++i) {
        const ReviewCode& c = ReviewCodeAt(i);
        if (i) s += ',';
        s += '[';
        AppendJson(s, c.code);
        s += ',';
        AppendJson(s, c.meaning);
        s += ',';
        // The number matters to the script: 0 stands for the whole drop, 1 for the depth downwards
        // and 2 for a range. It picks the label in the code list, decides which depth fields are
        // enabled and which are stored: with reach 1 a typed end depth is dropped, with reach 0
        // both are.
        AppendInt(s, static_cast<int>(c.reach));
        s += ']';
    }
    s += "],\"drops\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const ReviewEntry& e = entries[i];
        // The line breaks lie between JSON values, where white space is allowed, and give each
        // drop a line of its own.
        s += i ? ",\n" : "\n";
        // Left open for the applied array that follows. Empty texts have a meaning in the script:
        // no plot means no picture, no checks shows as "none", and without a range the depth
        // fields start blank.
        AppendObject(s, {{"uuid", e.uuid},
                         {"plot", e.plotHref},
                         {"verdict", e.verdict},
                         {"checks", e.checks},
                         {"from", e.range ? DepthText(e.range->from) : std::string()},
                         {"to", e.range ? DepthText(e.range->to) : std::string()}},
                     false);
        // Written also when the drop has no decisions, as an empty array, because the script loops
        // over it without a test.
        s += ",\"applied\":[";
        for (size_t k = 0; k < e.applied.size(); ++k) {
            const Decision& d = e.applied[k];
            if (k) s += ',';
            // The script drops a pending decision from the browser's storage once all seven of
            // these members equal those of an applied one, compared as text. They must therefore
            // come back just as they were saved: "12.50" would not match "12.5", which is why the
            // depths do not pass through DepthText. The code is held as an index and is turned
            // back into its text for the same reason.
            AppendObject(s, {{"drop", d.drop},
                             {"code", ReviewCodeAt(d.code).code},
                             {"depth", d.depth},
                             {"to", d.depthTo},
                             {"operator", d.who},
                             {"time", d.time},
                             {"comment", d.comment}},
                         true);
        }
        // Closes the applied array and then the drop's object that AppendObject left open.
        s += "]}";
    }
    // Closes the drops array and the outer object before the element ends.
    s += "]}</script>\n";
    // Last, since it looks up the data, the panel and the table rows at once. It also reopens the
    // panel with the typed draft if the stored state says a drop was open. Saving writes the
    // applied decisions followed by the added ones, so 3 applied and 2 added give a header and 5
    // rows.
    s += kPanelScript;
    return s;
}
