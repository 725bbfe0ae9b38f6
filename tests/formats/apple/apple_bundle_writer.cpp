/*
 * Builds Apple dictionary bundles for the tests, with the layout chosen through BundleOptions.
 * writeBundle first packs the entries into sections of Body.data and notes where each one landed,
 * then writes those locations into the keyword records of KeyText.data, so the body has to come
 * first. plistXml describes the same layout in Info.plist from the same options, and a change to
 * the bytes must be matched there. The small functions in between each produce one layer of the
 * format and return it as bytes. freedictEntries supplies real entries from an installed
 * dictionary.
 */
#include "apple_bundle_writer.h"

#include <zlib.h>

#include <fstream>
#include <map>
#include <stdexcept>

#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::testing::apple {
namespace fs = std::filesystem;

namespace {

// Escapes text for element content, and for attribute values in double quotes.
std::string escapeXml(const std::string& text, bool attribute = true) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// UTF-8 to UTF-16LE, for the keyword texts.
Bytes utf16le(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // Each following byte adds six bits: for C3 A9 the lead gives 3, and 3 * 64 + 0x29 is 0xE9.
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 here,
      // whose upper bits give D83D and whose lower ten give DE00.
      cp -= 0x10000;
      putU16(out, 0xD800 + (cp >> 10));
      putU16(out, 0xDC00 + (cp & 0x3FF));
    } else {
      putU16(out, cp);
    }
  }
  return out;
}

// Both overloads copy the bytes as they are and add no length, so a caller that needs a length
// writes it first.
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void append(Bytes& out, const std::string& more) { out.insert(out.end(), more.begin(), more.end()); }

// The sizes and flags given here must agree with the bytes that writeBundle produces from the same
// options, because this text is the bundle's only description of them.
std::string plistXml(const BundleOptions& o) {
  auto integer = [](long v) { return "<integer>" + std::to_string(v) + "</integer>"; };
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  x += "<key>CFBundleDisplayName</key><string>" + escapeXml(o.displayName) + "</string>\n";
  x += "<key>CFBundleName</key><string>SampleDictionary</string>\n";
  x += "<key>CFBundleIdentifier</key><string>org.example.sample</string>\n";
  x += "<key>CFBundleIconFile</key><string>Icon</string>\n";
  x += "<key>DCSDictionaryCSS</key><string>Style.css</string>\n";
  x += "<key>DCSDictionaryLanguages</key><array>\n"
       "<dict><key>DCSDictionaryIndexLanguage</key><string>en</string>"
       "<key>DCSDictionaryDescriptionLanguage</key><string>de</string></dict>\n"
       "<dict><key>DCSDictionaryIndexLanguage</key><string>de</string>"
       "<key>DCSDictionaryDescriptionLanguage</key><string>de</string></dict>\n</array>\n";
  x += "<key>IDXDictionaryIndexes</key><array>\n";
  // This is a separate option from keywordIndex, which decides whether KeyText.data is written, so
  // a bundle can have the file without its description or the description without the file.
  if (o.describeKeywordIndex) {
    x += "<dict><key>IDXIndexName</key><string>DCSKeywordIndex</string>"
         "<key>IDXIndexPath</key><string>KeyText.index</string>"
         "<key>IDXIndexAccessMethod</key><string>com.apple.TrieAccessMethod</string>"
         "<key>TrieAuxiliaryDataFile</key><string>KeyText.data</string>"
         "<key>TrieAuxiliaryDataOptions</key><dict><key>HeapDataCompressionType</key>" +
         integer(o.keyTextCompressed ? 1 : 0) +
         "</dict><key>IDXIndexDataFields</key><dict>"
         "<key>IDXExternalDataFields</key><array><dict><key>IDXDataFieldName</key><string>DCSExternalBodyID</"
         "string>"
         "<key>IDXDataSize</key>" +
         integer(o.sectioned ? 8 : 4) +
         "<key>IDXIndexName</key><string>DCSBodyDataIndex</string></dict></array>";
    // With a size of 0 keywordItem gets no fixed bytes, so the field must not be declared either.
    if (o.fixedSize > 0) {
      x += "<key>IDXFixedDataFields</key><array><dict><key>IDXDataFieldName</key><string>DCSPrivateFlag</"
           "string>"
           "<key>IDXDataSize</key>" +
           integer(o.fixedSize) + "</dict></array>";
    }
    x += "<key>IDXVariableDataFields</key><array>";
    // The order is that of the texts writeBundle hands to keywordItem, and the length size of 2
    // matches the putU16 before each text.
    for (const char* field : {"DCSKeyword", "DCSHeadword", "DCSEntryTitle", "DCSAnchor"}) {
      x += std::string("<dict><key>IDXDataFieldName</key><string>") + field +
           "</string><key>IDXDataSizeLength</key><integer>2</integer></dict>";
    }
    x += "</array></dict></dict>\n";
  }
  x += "<dict><key>IDXIndexName</key><string>DCSBodyDataIndex</string>"
       "<key>IDXIndexPath</key><string>Body.data</string>"
       "<key>IDXIndexAccessMethod</key><string>com.apple.HeapAccessMethod</string>"
       "<key>HeapDataCompressionType</key>" +
       integer(o.bodyCompressed ? 1 : 0) +
       "<key>IDXIndexDataFields</key><dict><key>IDXVariableDataFields</key><array>"
       "<dict><key>IDXDataFieldName</key><string>DCSBodyData</string>"
       "<key>IDXDataSizeLength</key><integer>4</integer></dict></array></dict></dict>\n";
  x += "</array>\n</dict>\n</plist>\n";
  return x;
}

}  // namespace

// Writes the low byte first and drops all above 16 bits: 0xD83D becomes 3D D8.
void putU16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// compressBound gives the worst case for the buffer; compress2 then sets size to the bytes really
// used, and the resize cuts off the rest.
Bytes zlibCompress(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), 9) != Z_OK) throw std::runtime_error("zlib");
  out.resize(size);
  return out;
}

// Puts the header in front of the content. The number at byte 64 is the end of the content counted
// from byte 64: for 100 bytes it is 104, or 132 with the extended header. The content itself
// starts at byte 68 or 96.
Bytes heapFile(const Bytes& content, bool extended) {
  Bytes file(64, 0);
  const std::uint32_t first = extended ? 32 : 4;
  putU32(file, first + static_cast<std::uint32_t>(content.size()));
  if (extended) {
    putU32(file, 0);
    putU32(file, 0xFFFFFFFF);
    file.resize(64 + 32, 0);
  }
  append(file, content);
  return file;
}

// The first number counts everything after itself, the second only the stored bytes: a plain
// payload of 10 bytes gets 14 and 10. A compressed payload carries its unpacked size in front of
// the stream, and that size counts as stored.
Bytes bodySection(const std::string& payload, bool compressed) {
  Bytes stored;
  if (compressed) {
    putU32(stored, static_cast<std::uint32_t>(payload.size()));
    append(stored, zlibCompress(Bytes(payload.begin(), payload.end())));
  } else {
    append(stored, payload);
  }
  Bytes section;
  putU32(section, static_cast<std::uint32_t>(stored.size() + 4));
  putU32(section, static_cast<std::uint32_t>(stored.size()));
  append(section, stored);
  return section;
}

// Lengths are in bytes and not characters, so "house" is preceded by 10. An empty field still
// writes its length of 0, which keeps the fields after it in their places.
Bytes keywordItem(std::uint32_t chunk, const std::vector<std::uint32_t>& section, const Bytes& fixed,
                  const std::vector<std::string>& fields) {
  Bytes item;
  putU32(item, chunk);
  for (const std::uint32_t s : section) putU32(item, s);
  append(item, fixed);
  for (const std::string& field : fields) {
    const Bytes text = utf16le(field);
    putU16(item, static_cast<std::uint32_t>(text.size()));
    append(item, text);
  }
  return item;
}

// The leading length leaves out its own four bytes. One item of 20 bytes gives 30 in a plain
// record and 26 in one meant for compression, which lacks the extra zero number.
Bytes keywordRecord(const std::vector<Bytes>& items, bool compressed) {
  Bytes rest;
  if (!compressed) putU32(rest, 0);
  putU16(rest, static_cast<std::uint32_t>(items.size()));
  putU16(rest, 0);
  for (const Bytes& item : items) {
    putU16(rest, static_cast<std::uint32_t>(item.size()));
    append(rest, item);
  }
  Bytes record;
  putU32(record, static_cast<std::uint32_t>(rest.size()));
  append(record, rest);
  return record;
}

Bytes compressedChain(const std::vector<Bytes>& records, std::uint32_t blockSize, bool terminator) {
  Bytes content;
  putU32(content, blockSize);
  for (const Bytes& record : records) {
    const std::size_t m = content.size();
    const Bytes stream = zlibCompress(record);
    const std::uint32_t length = static_cast<std::uint32_t>(stream.size() + 4);
    putU32(content, length);
    putU32(content, static_cast<std::uint32_t>(record.size()));
    append(content, stream);
    // Rounds length plus its own four bytes up to whole blocks, counted from the start of this
    // record. With blocks of 64, a length of 60 fills one block exactly and 61 takes two.
    const std::size_t next = m + blockSize * ((length + 3) / blockSize + 1);
    content.resize(next, 0);
  }
  // At least 8 zero bytes are added, so that both numbers at the head of a next record read as 0
  // even when blocks are smaller.
  if (terminator) content.resize(content.size() + std::max<std::uint32_t>(blockSize, 8), 0);
  return content;
}

// Title and keywords are escaped here but the body goes in as it is, so the caller must pass
// well-formed markup.
std::string entryElement(const WriterEntry& entry, std::size_t id) {
  std::string element = "<d:entry xmlns:d=\"http://www.apple.com/DTDs/DictionaryService-1.0.rng\" id=\"e" +
                        std::to_string(id) + "\"";
  if (!entry.title.empty()) element += " d:title=\"" + escapeXml(entry.title) + "\"";
  element += ">";
  for (const Keyword& k : entry.keywords) element += "<d:index d:value=\"" + escapeXml(k.word) + "\"/>";
  element += entry.body + "</d:entry>";
  return element;
}

fs::path writeBundle(const fs::path& parent, const std::string& name, const std::vector<WriterEntry>& entries,
                     const BundleOptions& o) {
  const fs::path bundle = parent / (name + ".dictionary");
  const fs::path contents = bundle / "Contents";
  const fs::path resources = o.inResources ? contents / "Resources" : contents;
  fs::create_directories(resources);

  // Body.data: sections of entries; each entry's location as the keyword index records it.
  const std::uint32_t first = o.extendedHeader ? 32 : 4;
  Bytes content;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> locations;  // (section address, chunk)
  for (std::size_t start = 0; start < entries.size();
       start += static_cast<std::size_t>(o.entriesPerSection)) {
    const std::uint32_t address = first + static_cast<std::uint32_t>(content.size());
    std::string payload;
    for (std::size_t i = start; i < std::min(entries.size(), start + o.entriesPerSection); ++i) {
      // Each entry is stored behind its byte length (u32); locations point a few bytes before
      // "<d:entry", flat ones counted from byte 64 of the file (section header: 8 bytes).
      const std::string element = entryElement(entries[i], i);
      Bytes length;
      putU32(length, static_cast<std::uint32_t>(element.size()));
      payload.append(length.begin(), length.end());
      // Taken after the length was appended, so a leadIn of 4 points at that length, which is
      // offset 0 for the first entry of a section. Without sections and with the short header, its
      // location is then 4 + 8 + 0 = 12.
      const std::uint32_t offset =
          static_cast<std::uint32_t>(payload.size()) - static_cast<std::uint32_t>(o.leadIn);
      locations.emplace_back(address, o.sectioned ? offset : address + 8 + offset);
      payload += element;
    }
    append(content, bodySection(payload, o.bodyCompressed));
  }
  writeBytes(resources / "Body.data", heapFile(content, o.extendedHeader));

  if (o.keywordIndex) {
    std::vector<Bytes> records;
    std::vector<Bytes> items;
    // Skips an empty list, so the last flush adds no empty record when the keywords divide evenly:
    // four keywords at two per record give two records.
    auto flush = [&] {
      if (!items.empty()) records.push_back(keywordRecord(items, o.keyTextCompressed));
      items.clear();
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
      for (const Keyword& k : entries[i].keywords) {
        Bytes fixed(static_cast<std::size_t>(o.fixedSize), 0);
        // Only a field of two bytes carries the rank, shifted up by one bit, so rank 3 is stored
        // as 6. Other sizes stay zero.
        if (o.fixedSize == 2) fixed[0] = static_cast<std::uint8_t>(k.rank << 1);
        std::vector<std::uint32_t> section;
        if (o.sectioned) section.push_back(locations[i].first);
        // The title serves as headword and as entry title, and the anchor is empty. Every keyword
        // of an entry gets that entry's location.
        items.push_back(keywordItem(locations[i].second, section, fixed,
                                    {k.word, entries[i].title, entries[i].title, ""}));
        // Records fill up across entries. A limit of 0 or less never matches, which leaves all
        // keywords in one record.
        if (static_cast<int>(items.size()) == o.keywordsPerRecord) flush();
      }
    }
    flush();
    Bytes keyContent;
    if (o.keyTextCompressed) {
      keyContent = compressedChain(records, o.blockSize, true);
    } else {
      // Plain records need no padding, as each starts with its own length.
      for (const Bytes& r : records) append(keyContent, r);
    }
    writeBytes(resources / "KeyText.data", heapFile(keyContent, o.extendedHeader));
  }

  writeText(resources / "Style.css", o.css);
  writeBytes(resources / "Icon.png", o.icon);
  writeBytes(resources / "img one.png", Bytes{'i', 'm', 'g', '1'});
  writeText(parent / (name + "-secret.txt"), "outside the bundle\n");
  // Gives tests a name inside the bundle that leads outside it. The target is absolute because a
  // relative one would be resolved from the link's own folder. Creating the link throws if it
  // already exists, so a name can be used only once per parent.
  fs::create_symlink(fs::absolute(parent / (name + "-secret.txt")), resources / "outside.png");

  const std::string xml = plistXml(o);
  if (!o.binaryPlist) {
    writeText(contents / "Info.plist", xml);
  } else {
    // The binary form is converted from the same XML, so both forms describe the same bundle. The
    // XML is kept beside the bundle and not in it.
    const fs::path source = parent / (name + "-Info.xml");
    writeText(source, xml);
    const ToolResult r =
        runTool({"plistutil", "-i", source.string(), "-o", (contents / "Info.plist").string(), "-f", "bin"});
    if (r.exitCode != 0) throw std::runtime_error("plistutil failed");
  }
  return bundle;
}

// Returns an empty list when the dictionary or gzip is missing, so callers must be ready for that.
// It can also return fewer than count entries when the index runs out.
std::vector<WriterEntry> freedictEntries(std::size_t count, std::size_t step) {
  static const fs::path index = "/usr/share/dictd/freedict-eng-deu.index";
  static const fs::path data = "/usr/share/dictd/freedict-eng-deu.dict.dz";
  if (!fs::exists(index) || !fs::exists(data) || !haveTool("gzip")) return {};
  // Both statics are set up once per process, so the file is unpacked a single time however often
  // entries are asked for. scratch has to come first, since the initializer of text writes into
  // it.
  static TempDir scratch;
  static const std::string text = [] {
    const fs::path plain = scratch / "freedict.dict";
    runTool({"gzip", "-dc", data.string()}, std::nullopt, {}, plain);
    return readText(plain);
  }();
  // dictd writes offsets and lengths as base-64 digits with the highest first: "BA" is 1 * 64 + 0
  // = 64.
  auto base64 = [](const std::string& s) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint64_t v = 0;
    for (const char c : s) v = v * 64 + alphabet.find(c);
    return v;
  };
  std::vector<WriterEntry> entries;
  std::ifstream in(index);
  std::string line;
  std::size_t seen = 0;
  while (entries.size() < count && std::getline(in, line)) {
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    const std::string word = line.substr(0, t1);
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0])) || word.starts_with("00"))
      continue;
    // Counts only the lines that passed the checks above, so a step of 3 takes the first, fourth
    // and seventh usable word. step must not be 0.
    if (seen++ % step != 0) continue;
    const std::uint64_t offset = base64(line.substr(t1 + 1, t2 - t1 - 1));
    const std::uint64_t length = base64(line.substr(t2 + 1));
    // Compares by subtraction because offset + length could wrap around; the first test makes sure
    // the subtraction can't.
    if (offset > text.size() || length > text.size() - offset) continue;
    const std::string definition = text.substr(offset, length);
    WriterEntry entry;
    entry.title = word;
    entry.keywords = {{word, 3}};
    // Word and definition are plain text and entryElement doesn't escape the body, so it has to
    // happen here. Quotes may stay, as this is element content.
    entry.body = "<h1 class=\"hw\">" + escapeXml(word, false) + "</h1><div class=\"def\">" +
                 escapeXml(definition, false) + "</div>";
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tarnwick::testing::apple
