#include "ui/article/html/article_page_scripts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tarnwick::ui::page_scripts {

QString linkAndScrollScript() {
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

  var composing = false;
  function reportFocus() {
    var el = document.activeElement;
    var editing = composing || !!(el && (el.isContentEditable ||
        ['INPUT', 'TEXTAREA', 'SELECT', 'IFRAME', 'OBJECT', 'EMBED'].indexOf(el.tagName) >= 0));
    post('editableFocus', [token, editing]);
  }
  document.addEventListener('focusin', reportFocus, true);
  document.addEventListener('focusout', function () { setTimeout(reportFocus, 0); }, true);
  document.addEventListener('compositionstart', function () { composing = true; reportFocus(); }, true);
  document.addEventListener('compositionend', function () { composing = false; reportFocus(); }, true);
  reportFocus();
})();
)JS");
}

QString findScript() {
  return QStringLiteral(R"JS(
(function () {
  'use strict';
  if (window.__tarnwickFind) return window.__tarnwickFind;
  var records = [];   // { original: Text, nodes: [inserted nodes] }
  var spans = [];
  var current = -1;
  var OTHER = 'background-color:#fff2a8 !important;color:inherit !important;';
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
  // and makes `ordinal` current. Returns the number of matches wrapped.
  function wrap(matches, ordinal) {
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
      paint(); scrollToCurrent();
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

QString scriptString(const QString& text) {
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  if (json.size() < 2) return QStringLiteral("\"\"");
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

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

}  // namespace tarnwick::ui::page_scripts
