// Measures the page of drops as the browser lays it out, once it has
// loaded, and writes what it found as JSON into a <pre> at the end of the
// page: the widths of the window, the page, the table and the map,
// the tracks' points and the drops' dots, and which rows show with the box
// "needs a look" unticked, ticked and unticked again.
window.addEventListener("load", function () {
    var r = {innerWidth: window.innerWidth, pageWidth: document.documentElement.scrollWidth};
    var table = document.querySelector("table.drops");
    r.table = {scrollWidth: table.scrollWidth, clientWidth: table.clientWidth, right: table.getBoundingClientRect().right};
    var svg = document.querySelector("svg.map");
    if (svg) {
        var box = svg.getBoundingClientRect(), view = svg.viewBox.baseVal, frame = svg.querySelector("rect.frame");
        r.map = {width: box.width, height: box.height, viewWidth: view.width, viewHeight: view.height,
                 frameWidth: frame.width.baseVal.value};
        r.tracks = Array.prototype.map.call(svg.querySelectorAll("polyline.track"), function (line) {
            return {ship: line.getAttribute("data-call-sign"),
                    points: Array.prototype.map.call(line.points, function (p) { return [p.x, p.y]; })};
        });
        r.dots = Array.prototype.map.call(svg.querySelectorAll("circle.drop"), function (dot) {
            var at = dot.getBoundingClientRect();
            return {title: dot.textContent, verdict: dot.getAttribute("class"), fill: dot.getAttribute("fill"),
                    cx: dot.cx.baseVal.value, cy: dot.cy.baseVal.value,
                    x: at.left + at.width / 2, y: at.top + at.height / 2, r: at.width / 2};
        });
    }
    var rows = document.querySelectorAll("table.drops tbody tr");
    var shown = function () {
        return Array.prototype.map.call(rows, function (row) { return getComputedStyle(row).display !== "none"; });
    };
    var tick = document.getElementById("needs-a-look");
    r.rows = Array.prototype.map.call(rows, function (row) { return row.className; });
    r.boxShown = !tick.parentNode.parentNode.hidden;
    r.shownUnticked = shown();
    tick.click();
    r.shownTicked = shown();
    tick.click();
    r.shownAgain = shown();
    var out = document.createElement("pre");
    out.id = "probe";
    out.textContent = JSON.stringify(r);
    document.body.appendChild(out);
});
