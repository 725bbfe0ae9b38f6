/*
 * Builds, as text, the JavaScript that the article view installs in its pages or evaluates there
 * on demand. The link script talks back through the web channel with the page's token, the
 * contrast script works on its own, the find script keeps its state in the page between calls, and
 * the restore script leaves one function on the window for the view to call when the load has
 * finished. Where a script takes values from C++, they replace its %1 to %3 markers, so such a
 * marker added to its text for another purpose would be replaced too.
 */
#include "ui/article/html/article_page_scripts.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>

namespace tarnwick::ui::page_scripts {

// The channel opens asynchronously, so calls made before it is ready wait in `queue` and are sent
// in order once the bridge arrives; the first reportScroll() relies on that. Calls carry the token
// from the page's meta element, and the view drops a call whose token is empty or not that of its
// current load. A page without a token therefore sends no scroll report, and its clicks have no
// effect.
QString linkAndScrollScript() {
  // The click listeners run in the capture phase and stop the event, so the link does not
  // navigate, whatever the button; only a primary click with a non-empty address is posted. A
  // relative href is resolved against the base URI first, and one that does not parse goes out as
  // written. Scroll events are folded into one report per animation frame, with progress reaching
  // 1 after 20 CSS pixels: scrollY 5 gives 0.25, scrollY 50 gives 1.
  return QStringLiteral(R"JS(
(function () {
  'use strict';
  var meta = document.querySelector('meta[name="tarnwick-header-token"]');
  var token = meta ? meta.getAttribute('content') || '' : '';
  var bridge = null;
  var queue = [];
  function post(name, args) {
    if (bridge) { try { bridge[name].apply(bridge, args); } catch (e) {} }
    else queue.push([name, args]);
  }
  if (typeof QWebChannel === 'function' && typeof qt === 'object') {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.tarnwickArticle || null;
      var waiting = queue; queue = [];
      waiting.forEach(function (m) { post(m[0], m[1]); });
    });
  }
  function linkOf(node) {
    while (node && node.nodeType !== 1) node = node.parentNode;
    var a = node && node.closest ? node.closest('a, area') : null;
    if (!a) return null;
    var raw = a.getAttribute('href');
    if (raw === null) raw = a.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
    if (raw === null) return { element: a, href: '' };
    var href = '';
    try { href = new URL(raw, document.baseURI).href; } catch (e) { href = raw; }
    return { element: a, href: href };
  }
  function onClick(event) {
    var link = linkOf(event.target);
    if (!link) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.type === 'click' && event.button === 0 && link.href) post('linkClicked', [token, link.href, !!event.altKey]);
  }
  document.addEventListener('click', onClick, true);
  document.addEventListener('auxclick', onClick, true);
  document.addEventListener('dragstart', function (event) { if (linkOf(event.target)) event.preventDefault(); }, true);

  var queued = false;
  function reportScroll() {
    queued = false;
    if (!token) return;
    var progress = Math.min(1, Math.max(0, (window.scrollY || 0) / 20));
    post('headerScrolled', [token, progress]);
  }
  window.addEventListener('scroll', function () {
    if (queued) return;
    queued = true;
    window.requestAnimationFrame(reportScroll);
  }, { passive: true });
  reportScroll();
})();
)JS");
}

// An element that directly holds non-blank text is judged once per run, by its computed colour
// over the background found by walking up its parents. An unknown background or a fully
// transparent text colour leaves the text alone. A colour counts as the user's when the element
// matches a user rule itself or shows the same colour as its nearest matching ancestor, which is
// how inherited choices are kept. The run at load reads colours afresh, so text lifted earlier
// already passes unless its background changed.
QString darkContrastScript() {
  // The wanted colours are all computed before the first is written, because a colour set on a
  // parent is inherited and would falsify what is read for its children; a child that must keep
  // its old colour is then pinned to it. The target is white or black, whichever contrasts more
  // with the background; the better one reaches at least about 4.58:1, so the search has a passing
  // end. Twelve halvings close in on the smallest passing mix: black text on black has ratio 1 and
  // becomes rgb(117, 117, 117), at about 4.56:1.
  return QStringLiteral(R"JS(
(function () {
  'use strict';
  function parse(text) {
    var m = /^rgba?\(([^)]*)\)$/.exec((text || '').trim());
    if (!m) return null;
    var parts = m[1].split(/[\s,\/]+/).filter(function (p) { return p.length > 0; }).map(Number);
    if (parts.length < 3 || parts.some(function (v) { return !isFinite(v); })) return null;
    return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
  }
  function luminance(c) {
    function lin(v) { v /= 255; return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
  }
  function ratio(a, b) {
    var x = luminance(a), y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }
  function over(fg, bg) {
    var a = fg.a;
    return { r: fg.r * a + bg.r * (1 - a), g: fg.g * a + bg.g * (1 - a), b: fg.b * a + bg.b * (1 - a), a: 1 };
  }
  function run() {
    var root = document.documentElement;
    if (!root || root.getAttribute('data-dictionary-dark') !== 'true' || !document.body) return;
    var backgrounds = new Map();
    // The known background of an element: above the root is white; a picture or gradient, or a
    // colour that does not parse, is unknown; a translucent colour is laid over the parent's.
    function background(el) {
      if (!el) return { r: 255, g: 255, b: 255, a: 1 };
      if (backgrounds.has(el)) return backgrounds.get(el);
      var style = getComputedStyle(el), result = null;
      var c = style.backgroundImage === 'none' ? parse(style.backgroundColor) : null;
      if (c) {
        if (c.a >= 1) result = c;
        else {
          var parent = background(el.parentElement);
          if (parent) result = over(c, parent);
        }
      }
      backgrounds.set(el, result);
      return result;
    }
    function readable(fg, bg) {
      var shown = over(fg, bg);
      if (ratio(shown, bg) >= 4.5) return null;
      var white = { r: 255, g: 255, b: 255 }, black = { r: 0, g: 0, b: 0 };
      var end = ratio(white, bg) >= ratio(black, bg) ? white : black;
      function mix(t) {
        return { r: Math.round(fg.r + (end.r - fg.r) * t), g: Math.round(fg.g + (end.g - fg.g) * t),
                 b: Math.round(fg.b + (end.b - fg.b) * t), a: 1 };
      }
      var low = 0, high = 1;
      for (var i = 0; i < 12; ++i) {
        var mid = (low + high) / 2;
        if (ratio(mix(mid), bg) >= 4.5) high = mid; else low = mid;
      }
      var c = mix(high);
      return 'rgb(' + c.r + ', ' + c.g + ', ' + c.b + ')';
    }
    var selectors = [];
    var sheetOwner = document.getElementById('dictionary-user-colors');
    try {
      if (sheetOwner && sheetOwner.sheet) {
        Array.prototype.forEach.call(sheetOwner.sheet.cssRules, function (rule) { if (rule.selectorText) selectors.push(rule.selectorText); });
      }
    } catch (e) {}
    function userControlled(el) {
      var colour = getComputedStyle(el).color;
      return selectors.some(function (sel) {
        try {
          var hit = el.closest(sel);
          return hit && (hit === el || getComputedStyle(hit).color === colour);
        } catch (e) { return false; }
      });
    }
    var skip = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, SVG: 1, svg: 1, MATH: 1, math: 1 };
    function skipped(el) {
      for (var e = el; e; e = e.parentElement) if (skip[e.tagName]) return true;
      return false;
    }
    var visited = [], seen = new Set(), desired = [];
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (var n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!/\S/.test(n.data)) continue;
      var el = n.parentElement;
      if (!el || seen.has(el) || skipped(el)) continue;
      seen.add(el);
      var current = getComputedStyle(el).color;
      var want = current;
      if (!userControlled(el)) {
        var fg = parse(current), bg = background(el);
        if (fg && fg.a > 0 && bg) want = readable(fg, bg) || current;
      }
      visited.push(el); desired.push(want);
    }
    visited.forEach(function (el, i) {
      if (getComputedStyle(el).color !== desired[i]) el.style.setProperty('color', desired[i], 'important');
    });
  }
  run();
  if (document.readyState !== 'complete') window.addEventListener('load', run, { once: true });
})();
)JS");
}

// The text must stay a bare expression with no closing semicolon, because callers append .texts(),
// .wrap(…) or .jump(…) and evaluate the whole. The source is sent again with each call, and the
// early return of window.__tarnwickFind is what keeps the highlights and saved nodes between
// calls. Node numbers from texts() fit wrap() because both clear the highlights first and walk the
// body with the same filter; a change to one walk must reach the other.
QString findScript() {
  // With the text "abcabc" and matches [0, 0, 2] and [0, 3, 5], wrap() puts in a span "ab", a text
  // "c", a span "ab" and a text "c", and keeps the original node for clear(). A match overlapping
  // the one before is cut to its remainder, and an empty one is skipped, so the returned count can
  // be lower than the number passed; the view reports this count. Ordinals start at 1 and are
  // clamped: 9 with four matches selects the fourth. jump() without matches returns 0.
  return QStringLiteral(R"JS(
(function () {
  'use strict';
  if (window.__tarnwickFind) return window.__tarnwickFind;
  var records = [];   // { original: Text, nodes: [inserted nodes] }
  var spans = [];
  var current = -1;
  // Dark text on both highlights: the page's own light text of a dark page is unreadable on them.
  var OTHER = 'background-color:#fff2a8 !important;color:#000 !important;';
  var CURRENT = 'background-color:#ff9a3d !important;color:#000 !important;';

  function paint() {
    for (var i = 0; i < spans.length; ++i) spans[i].setAttribute('style', i === current ? CURRENT : OTHER);
  }
  function scrollToCurrent() {
    if (current < 0) return;
    var r = spans[current].getBoundingClientRect();
    if (r.top < 0 || r.bottom > window.innerHeight) {
      window.scrollTo(window.scrollX, window.scrollY + r.top - window.innerHeight / 3);
    }
  }
  function clear() {
    for (var i = records.length - 1; i >= 0; --i) {
      var rec = records[i];
      var first = rec.nodes[0];
      var parent = first.parentNode;
      if (!parent) continue;
      parent.replaceChild(rec.original, first);
      for (var k = 1; k < rec.nodes.length; ++k) {
        if (rec.nodes[k].parentNode) rec.nodes[k].parentNode.removeChild(rec.nodes[k]);
      }
    }
    records = []; spans = []; current = -1;
  }
  function textNodes() {
    if (!document.body) return [];
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
      acceptNode: function (node) {
        var p = node.parentNode;
        if (!p || p.nodeName === 'STYLE' || p.nodeName === 'SCRIPT' || p.nodeName === 'NOSCRIPT') return NodeFilter.FILTER_REJECT;
        return NodeFilter.FILTER_ACCEPT;
      }
    });
    var nodes = [];
    for (var n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
    return nodes;
  }
  // The texts the reader searches: one string per text node, in document order (the page as
  // it is without our highlights).
  function texts() {
    clear();
    return textNodes().map(function (node) { return node.data; });
  }
  // Wraps the matches [[node, start, end], …] (UTF-16 positions in the node's text, in order)
  // and makes `ordinal` current, scrolled into view unless `keepScroll`. Returns the number of
  // matches wrapped.
  function wrap(matches, ordinal, keepScroll) {
    clear();
    var nodes = textNodes();
    var byNode = {};
    matches.forEach(function (m) { (byNode[m[0]] = byNode[m[0]] || []).push(m); });
    Object.keys(byNode).map(Number).sort(function (a, b) { return a - b; }).forEach(function (index) {
      var node = nodes[index];
      if (!node || !node.parentNode) return;
      var text = node.data;
      var inserted = [], pos = 0;
      var fragment = document.createDocumentFragment();
      byNode[index].forEach(function (m) {
        var start = Math.max(pos, Math.min(m[1], text.length)), end = Math.min(m[2], text.length);
        if (end <= start) return;
        if (start > pos) { var t = document.createTextNode(text.slice(pos, start)); fragment.appendChild(t); inserted.push(t); }
        var span = document.createElement('span');
        span.setAttribute('data-tarnwick-find', '');
        span.appendChild(document.createTextNode(text.slice(start, end)));
        fragment.appendChild(span); inserted.push(span); spans.push(span);
        pos = end;
      });
      if (inserted.length === 0) return;
      if (pos < text.length) { var rest = document.createTextNode(text.slice(pos)); fragment.appendChild(rest); inserted.push(rest); }
      node.parentNode.replaceChild(fragment, node);
      records.push({ original: node, nodes: inserted });
    });
    if (spans.length > 0) {
      current = Math.min(Math.max(1, ordinal | 0), spans.length) - 1;
      paint();
      if (!keepScroll) scrollToCurrent();
    }
    return spans.length;
  }
  function jump(ordinal) {
    if (spans.length === 0) return 0;
    var o = Math.min(Math.max(1, ordinal | 0), spans.length);
    current = o - 1; paint(); scrollToCurrent();
    return o;
  }
  window.__tarnwickFind = { texts: texts, wrap: wrap, jump: jump, clear: clear, count: function () { return spans.length; } };
  return window.__tarnwickFind;
})()
)JS");
}

// QJsonDocument takes an array or object at its top, so the text is wrapped in an array of one and
// the brackets are cut off again: a"b gives ["a\"b"], then "a\"b". The compact form matters, as it
// puts the brackets at the very ends.
QString scriptString(const QString& text) {
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  if (json.size() < 2) return QStringLiteral("\"\"");
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Elements other than A are passed over in the search by name, and with no match the page stays
// where it is. The fragment goes in as a quoted literal, so a quote or backslash in it cannot end
// the string.
QString fragmentScrollScript(const QString& fragment) {
  return QStringLiteral(R"JS(
(function (f) {
  var el = document.getElementById(f);
  if (!el) {
    var anchors = document.getElementsByName(f);
    for (var i = 0; i < anchors.length; ++i) { if (anchors[i].tagName === 'A') { el = anchors[i]; break; } }
  }
  if (el) el.scrollIntoView({ behavior: 'smooth', block: 'start' });
})(%1);
)JS")
      .arg(scriptString(fragment));
}

// A coordinate that is not finite becomes 0, since nan or inf in the script would be an unknown
// name and stop it.
QString scrollRestoreScript(double x, double y) {
  // Scrolling is repeated on resize because a page that has not yet taken its final size may be
  // too short to reach y. User input removes the resize and load listeners, so the page does not
  // jump back under the reader.
  return QStringLiteral(R"JS(
(function (x, y) {
  'use strict';
  function apply() { window.scrollTo(x, y); }
  function stop() {
    window.removeEventListener('resize', apply);
    window.removeEventListener('load', apply);
  }
  document.addEventListener('DOMContentLoaded', apply, { once: true });
  window.addEventListener('resize', apply);
  window.addEventListener('load', apply);
  ['wheel', 'keydown', 'mousedown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, stop, { capture: true, once: true, passive: true });
  });
  window.%3 = function () { apply(); stop(); };
})(%1, %2);
)JS")
      .arg(std::isfinite(x) ? x : 0.0)
      .arg(std::isfinite(y) ? y : 0.0)
      .arg(QLatin1String(kScrollRestoredFunction));
}

}  // namespace tarnwick::ui::page_scripts
