/*
 * Turns a WordNet LMF document into a WordNetContent in one streaming pass, without building a
 * tree. parse() feeds the bytes to libxml2 in pieces; the callbacks share one State, whose stack
 * of open element names decides what each event means. A start event opens a buffer or record,
 * character events fill the buffer, and the matching end event moves the finished entry or synset
 * into the result. A callback that refuses something only sets flags and stops the parser; parse()
 * turns those flags into exceptions once libxml2 has returned and its context is freed.
 */
#include "formats/wordnet/wordnet_xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include "formats/wordnet/wordnet_input.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::wordnet::WordNetXML {
namespace {

// Counts open elements: with 64 already on the path, the next start tag ends the parse.
constexpr std::size_t kMaxDepth = 64;
// In bytes of the normalised UTF-8 form, not in characters.
constexpr std::size_t kMaxWrittenForm = 512;

// The paths the reader acts on, by depth and name.
enum class Path { other, root, lexicon, entry, lemma, form, sense, synset, definition, example };

// Everything the callbacks know about the parse in progress. Names, entries and groups are the
// results so far; entry, group and content are the pieces still being filled, and each is reset
// when its element starts or ends so that nothing leaks into the next one.
struct State {
  std::stop_token stop;
  xmlParserCtxtPtr context = nullptr;
  // Once set, the callbacks for elements and text return at once, and the feeding loop in parse()
  // ends.
  bool aborted = false;

  std::string label;
  std::string version;
  std::optional<std::string> language;
  std::vector<WordNetEntry> entries;
  std::unordered_map<std::string, WordNetGroup> groups;
  // Qualified names of the open elements, outermost first. It is empty again only after the root
  // has closed, which parse() checks at the end.
  std::vector<std::string> path;
  bool lexiconSeen = false;
  WordNetEntry entry;
  WordNetGroup group;
  // Empty when the synset has no id attribute; onEnd refuses such a synset when it closes.
  std::optional<std::string> groupID;
  // Has a value only inside a Definition or Example. That alone tells onCharacters whether text is
  // wanted, so text elsewhere in the document is dropped.
  std::optional<std::string> content;
  // Adds up over all definitions and examples of one synset, since the limit is per synset and not
  // per text.
  std::uint64_t groupBytes = 0;
  bool budgetExceeded = false;

  // Needs context to be set, which parse() does before it feeds the first byte.
  void abort() {
    aborted = true;
    xmlStopParser(context);
  }

  // Classifies the innermost open element by its whole path, so a familiar name in another place
  // counts as other. For example LexicalResource, Lexicon, Synset, Definition is a definition,
  // while an element nested inside that Definition is other; its text still joins the definition
  // because content stays open.
  Path current() const {
    const std::size_t n = path.size();
    if (n == 0 || path[0] != "LexicalResource") return Path::other;
    if (n == 1) return Path::root;
    if (path[1] != "Lexicon") return Path::other;
    if (n == 2) return Path::lexicon;
    if (path[2] == "LexicalEntry") {
      if (n == 3) return Path::entry;
      if (n == 4 && path[3] == "Lemma") return Path::lemma;
      if (n == 4 && path[3] == "Form") return Path::form;
      if (n == 4 && path[3] == "Sense") return Path::sense;
      return Path::other;
    }
    if (path[2] == "Synset") {
      if (n == 3) return Path::synset;
      if (n == 4 && path[3] == "Definition") return Path::definition;
      if (n == 4 && path[3] == "Example") return Path::example;
    }
    return Path::other;
  }
};

// The callbacks receive the State as their user data (never the parser context itself, which
// would make libxml2 build a document of the declarations "for compatibility").
State& stateOf(void* context) { return *static_cast<State*>(context); }

// Element and attribute names as written: "prefix:local", or "local" without a prefix.
std::string qualifiedName(const xmlChar* local, const xmlChar* prefix) {
  std::string name;
  if (prefix != nullptr) {
    name = reinterpret_cast<const char*>(prefix);
    name.push_back(':');
  }
  name += reinterpret_cast<const char*>(local);
  return name;
}

// An attribute value as the parser hands it over without substituting entities: "&amp;" comes
// as "&#38;" (the other predefined entities and character references are already replaced, and
// a document that declares entities is refused), so that is turned back into "&".
std::string attributeText(std::string_view raw) {
  // Replacement is a single pass, and what it produces is not scanned again: "R&#38;D" becomes
  // "R&D", and "&#38;lt;" becomes the literal text "&lt;".
  constexpr std::string_view kAmpersand = "&#38;";
  if (raw.find(kAmpersand) == std::string_view::npos) return toNfc(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t at = 0;;) {
    const std::size_t hit = raw.find(kAmpersand, at);
    out.append(raw.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) break;
    out.push_back('&');
    at = hit + kAmpersand.size();
  }
  return toNfc(out);
}

// SAX2 attributes: five pointers each (local name, prefix, URI, value start, value end).
struct Attributes {
  const xmlChar** items;
  int count;

  std::optional<std::string> operator()(std::string_view name) const {
    for (int i = 0; i < count; ++i) {
      // The value is not null-terminated, so its length must come from the two pointers: the third
      // attribute's local name is items[10] and its value runs from items[13] up to items[14].
      const xmlChar** a = items + 5 * i;
      if (qualifiedName(a[0], a[1]) != name) continue;
      const auto* begin = reinterpret_cast<const char*>(a[3]);
      const auto* end = reinterpret_cast<const char*>(a[4]);
      return attributeText(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
    return std::nullopt;
  }
};

// A form that folds to nothing could not be looked up, so it is as unusable as a missing or
// overlong one.
bool usableForm(const std::optional<std::string>& form) {
  return form && form->size() <= kMaxWrittenForm && !text::fold(*form).empty();
}

void onStart(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* /*uri*/,
             int /*namespaceCount*/, const xmlChar** /*namespaces*/, int attributeCount, int /*defaulted*/,
             const xmlChar** attributeItems) {
  const Attributes attribute{attributeItems, attributeCount};
  State& s = stateOf(context);
  if (s.aborted) return;
  // A stop request ends the parse like any refusal; parse() asks the token again afterwards, which
  // is what makes it surface as a cancellation.
  if (s.stop.stop_requested()) return s.abort();
  if (s.path.size() >= kMaxDepth) return s.abort();
  // The name goes on the path before current() is asked, so the path describes the element now
  // starting. onEnd asks before it pops, for the same reason.
  s.path.push_back(qualifiedName(local, prefix));
  switch (s.current()) {
    case Path::root: break;
    case Path::lexicon:
      // Label, version and language belong to one lexicon, so a second Lexicon refuses the
      // document.
      if (s.lexiconSeen) return s.abort();
      s.lexiconSeen = true;
      s.label = attribute("label").value_or(std::string());
      s.version = attribute("version").value_or(std::string());
      s.language = attribute("language");
      break;
    case Path::entry: s.entry = WordNetEntry(); break;
    case Path::lemma: {
      std::optional<std::string> form = attribute("writtenForm");
      // An entry cannot do without its lemma, so an unusable one refuses the whole document,
      // whereas an unusable Form below is just skipped.
      if (!usableForm(form)) return s.abort();
      // The assignment starts the list over, which makes the lemma the first word; forms are
      // appended behind it.
      s.entry.words = {std::move(*form)};
      s.entry.partOfSpeech = attribute("partOfSpeech").value_or(std::string());
      break;
    }
    case Path::form: {
      std::optional<std::string> form = attribute("writtenForm");
      if (usableForm(form)) s.entry.words.push_back(std::move(*form));
      break;
    }
    case Path::sense:
      // Senses are kept as synset identifiers only. They are not checked against the groups here,
      // as the synset may come later in the document.
      if (std::optional<std::string> synset = attribute("synset")) s.entry.senses.push_back(std::move(*synset));
      break;
    case Path::synset:
      s.group = WordNetGroup();
      s.groupBytes = 0;
      s.groupID = attribute("id");
      break;
    case Path::definition:
    case Path::example: s.content = std::string(); break;
    case Path::other:
      if (s.path.size() == 1) return s.abort();  // the root must be LexicalResource
      break;
  }
}

// libxml2 may deliver one run of text in several calls, so the text is appended and judged only
// when the element ends. The bytes are counted before they are stored, which keeps the buffer
// within the limit.
void onCharacters(void* context, const xmlChar* characters, int length) {
  State& s = stateOf(context);
  if (s.aborted || !s.content || length <= 0) return;
  s.groupBytes += static_cast<std::uint64_t>(length);
  if (s.groupBytes > kMaxSynsetText) {
    // Lets parse() tell this refusal from malformed input and report it with its own error.
    s.budgetExceeded = true;
    return s.abort();
  }
  s.content->append(reinterpret_cast<const char*>(characters), static_cast<std::size_t>(length));
}

void onCdata(void* context, const xmlChar* bytes, int length) {
  if (length <= 0) return;
  // The block is decoded leniently first and then takes the same path as ordinary text, so it
  // counts towards the synset's limit by its decoded size.
  const std::string decoded = text::decodeUtf8Lenient(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length)));
  if (decoded.size() > INT_MAX) return;
  onCharacters(context, reinterpret_cast<const xmlChar*>(decoded.data()), static_cast<int>(decoded.size()));
}

// Closes the buffer whether or not its text is kept. Text of white space alone is dropped; other
// text is kept with its surrounding white space.
void keepText(State& s, std::vector<std::string>& to) {
  if (s.content && !text::trim(*s.content).empty()) to.push_back(toNfc(*s.content));
  s.content.reset();
}

void onEnd(void* context, const xmlChar* /*local*/, const xmlChar* /*prefix*/, const xmlChar* /*uri*/) {
  State& s = stateOf(context);
  if (s.aborted || s.path.empty()) return;
  switch (s.current()) {
    case Path::entry:
      // An entry without a usable word or without any sense leads nowhere and is left out without
      // an error.
      if (!s.entry.words.empty() && !s.entry.senses.empty()) s.entries.push_back(std::move(s.entry));
      s.entry = WordNetEntry();
      break;
    case Path::synset:
      // Two synsets under one id would make the senses that name it ambiguous. Only stored groups
      // are compared, so a synset without text does not reserve its id.
      if (!s.groupID || s.groups.count(*s.groupID) != 0) return s.abort();
      if (!s.group.definitions.empty() || !s.group.examples.empty()) s.groups.emplace(*s.groupID, std::move(s.group));
      s.group = WordNetGroup();
      break;
    case Path::definition: keepText(s, s.group.definitions); break;
    case Path::example: keepText(s, s.group.examples); break;
    default: break;
  }
  s.path.pop_back();
}

// Stops at the declaration itself, before a reference to the entity can be met. attributeText
// relies on this: it has only the ampersand left to restore.
void onEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  stateOf(context).abort();
}

void onUnparsedEntityDeclaration(void* context, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  stateOf(context).abort();
}

// Diagnostics are swallowed; parse() judges the document by return code, wellFormed and State.
void ignoreMessage(void*, const char*, ...) {}
void ignoreStructured(void*, xmlErrorPtr) {}

// call_once makes parses that start at the same time on several threads wait until the library is
// set up.
void initialiseLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

WordNetContent parse(std::span<const std::uint8_t> document, std::stop_token stop) {
  if (document.size() > kMaxWordNetInput) throw WordNetException(WordNetError::inputTooLarge);
  throwIfCancelled(stop);
  initialiseLibxml();

  State state;
  state.stop = stop;
  xmlSAXHandler sax;
  // Handlers left null are events libxml2 passes over, which is how comments and processing
  // instructions are ignored.
  std::memset(&sax, 0, sizeof sax);
  // Without this mark libxml2 would not use the namespace-aware element callbacks set below.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = onStart;
  sax.endElementNs = onEnd;
  sax.characters = onCharacters;
  sax.cdataBlock = onCdata;
  sax.entityDecl = onEntityDeclaration;
  sax.unparsedEntityDecl = onUnparsedEntityDeclaration;
  sax.warning = ignoreMessage;
  sax.error = ignoreMessage;
  sax.fatalError = ignoreMessage;
  sax.serror = ignoreStructured;

  // No bytes are passed yet, because a callback could run before state.context is set. The state
  // must outlive the parser context, which holds its address.
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
  if (context == nullptr) throw std::bad_alloc();
  // Network off, no DTD loading, entities never substituted.
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
  context->replaceEntities = 0;
  context->loadsubset = 0;
  context->validate = 0;
  state.context = context;

  // Feed the document in pieces (the push parser takes an int length).
  constexpr std::size_t kPiece = 1 << 20;
  std::size_t offset = 0;
  bool failed = false;
  // A document of 2.5 MiB goes in as pieces of 1, 1 and 0.5 MiB, the last with the terminating
  // flag that makes libxml2 check that the document is complete. An empty document still gets one
  // terminating call and fails there.
  while (!failed && !state.aborted) {
    const std::size_t n = std::min(kPiece, document.size() - offset);
    const bool last = offset + n == document.size();
    const int rc = xmlParseChunk(context, reinterpret_cast<const char*>(document.data() + offset), static_cast<int>(n),
                                 last ? 1 : 0);
    offset += n;
    if (rc != 0) failed = true;
    if (last) break;
  }
  const bool wellFormed = context->wellFormed != 0 && !failed;
  // Freeing the parser context does not free a document attached to it, so that has to go first.
  if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
  xmlFreeParserCtxt(context);

  // The order of the checks matters: a stop and an exceeded budget both set aborted too, and would
  // be reported as invalid XML if that were tested first.
  throwIfCancelled(stop);
  if (state.budgetExceeded) throw WordNetException(WordNetError::articleBudgetExceeded);
  // A document can be well-formed and still unusable: the title needs a label, and a dictionary
  // needs at least one entry and one group with text.
  if (state.aborted || !wellFormed || !state.path.empty() || state.label.empty() || state.entries.empty() ||
      state.groups.empty()) {
    throw WordNetException(WordNetError::invalidXML);
  }
  WordNetContent result;
  // Label "Words" with version "3" gives "Words 3"; without a version the label stands alone.
  result.title = state.version.empty() ? state.label : state.label + " " + state.version;
  result.language = std::move(state.language);
  result.entries = std::move(state.entries);
  result.groups = std::move(state.groups);
  return result;
}

WordNetContent read(const std::filesystem::path& url, std::stop_token stop) {
  const codec::Bytes data = readWordNetInput(url, stop);
  return parse(data, std::move(stop));
}

}  // namespace tarnwick::wordnet::WordNetXML
