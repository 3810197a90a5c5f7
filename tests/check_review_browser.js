// Drives the review panel of the page of drops as a person would, once the
// page has loaded: opens the panel of the first cut drop, reads the range
// it fills in, adds SPA over it; adds WBR at 650 m on another drop and
// removes it again; saves. What it found, the saved file's text among it,
// goes as JSON into a pre element, id probe, at the end of the page.
window.addEventListener("load", function () {
    var out = {}, saved = null;
    var type = function (id, value) {
        var e = document.getElementById(id);
        e.value = value;
        e.dispatchEvent(new Event("input", {bubbles: true}));
    };
    try {
        var rows = document.querySelectorAll("table.drops tbody tr"), cut = -1, other = -1;
        for (var k = 0; k < rows.length; ++k) {
            if (cut < 0 && /verdict-cut/.test(rows[k].className)) cut = k;
            else if (other < 0 && /verdict-good/.test(rows[k].className)) other = k;
        }
        out.uuid = rows[cut].querySelector("td.uuid").textContent;
        rows[cut].querySelector("button.review").click();
        out.shown = !document.getElementById("review").hidden;
        out.from = document.getElementById("review-depth").value;
        out.to = document.getElementById("review-to").value;
        type("review-code", "SPA");
        type("review-comment", "a spike, real");
        type("review-operator", "A. Tester");
        document.getElementById("review-add").click();
        out.marked = rows[cut].className;
        rows[other].querySelector("button.review").click();
        out.operatorKept = document.getElementById("review-operator").value;
        type("review-code", "WBR");
        type("review-depth", "650");
        document.getElementById("review-add").click();
        out.otherMarked = rows[other].className;
        document.querySelector("#review-list li.added button.remove").click();
        out.otherAfter = rows[other].className;
        var RealBlob = window.Blob;
        window.Blob = function (parts, options) { saved = parts.join(""); return new RealBlob(parts, options); };
        document.getElementById("review-save").click();
        out.csv = saved;
    } catch (e) {
        out.error = String(e);
    }
    var pre = document.createElement("pre");
    pre.id = "probe";
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
});
