// The Info.plist of the Apple fuzz target's bundle: what the test-side writer (tests/formats/apple)
// writes for compressed Body.data and KeyText.data with a keyword index (fuzz/make-seeds.sh shows it).
#pragma once

#include <string_view>

namespace tarnwick::fuzz {

// Gives every run of the Apple target the same bundle description, so that an input varies only
// the two heaps it names, Body.data and KeyText.data. Compression type 1 is declared twice, for
// the body index and in the keyword index's auxiliary options, and seeds must match both, which is
// why the seed maker sets bodyCompressed and keyTextCompressed together. When the test-side writer
// changes its plist, this text must follow; the seed maker stores the writer's current one as
// apple/Info.plist.fixed to compare with. The XML declaration must stay directly after the opening
// parenthesis, since XML allows nothing before it, not even a newline.
inline constexpr std::string_view kAppleInfoPlist = R"plist(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
<key>CFBundleDisplayName</key><string>Sample Dictionary</string>
<key>CFBundleName</key><string>SampleDictionary</string>
<key>CFBundleIdentifier</key><string>org.example.sample</string>
<key>CFBundleIconFile</key><string>Icon</string>
<key>DCSDictionaryCSS</key><string>Style.css</string>
<key>DCSDictionaryLanguages</key><array>
<dict><key>DCSDictionaryIndexLanguage</key><string>en</string><key>DCSDictionaryDescriptionLanguage</key><string>de</string></dict>
<dict><key>DCSDictionaryIndexLanguage</key><string>de</string><key>DCSDictionaryDescriptionLanguage</key><string>de</string></dict>
</array>
<key>IDXDictionaryIndexes</key><array>
<dict><key>IDXIndexName</key><string>DCSKeywordIndex</string><key>IDXIndexPath</key><string>KeyText.index</string><key>IDXIndexAccessMethod</key><string>com.apple.TrieAccessMethod</string><key>TrieAuxiliaryDataFile</key><string>KeyText.data</string><key>TrieAuxiliaryDataOptions</key><dict><key>HeapDataCompressionType</key><integer>1</integer></dict><key>IDXIndexDataFields</key><dict><key>IDXExternalDataFields</key><array><dict><key>IDXDataFieldName</key><string>DCSExternalBodyID</string><key>IDXDataSize</key><integer>8</integer><key>IDXIndexName</key><string>DCSBodyDataIndex</string></dict></array><key>IDXFixedDataFields</key><array><dict><key>IDXDataFieldName</key><string>DCSPrivateFlag</string><key>IDXDataSize</key><integer>2</integer></dict></array><key>IDXVariableDataFields</key><array><dict><key>IDXDataFieldName</key><string>DCSKeyword</string><key>IDXDataSizeLength</key><integer>2</integer></dict><dict><key>IDXDataFieldName</key><string>DCSHeadword</string><key>IDXDataSizeLength</key><integer>2</integer></dict><dict><key>IDXDataFieldName</key><string>DCSEntryTitle</string><key>IDXDataSizeLength</key><integer>2</integer></dict><dict><key>IDXDataFieldName</key><string>DCSAnchor</string><key>IDXDataSizeLength</key><integer>2</integer></dict></array></dict></dict>
<dict><key>IDXIndexName</key><string>DCSBodyDataIndex</string><key>IDXIndexPath</key><string>Body.data</string><key>IDXIndexAccessMethod</key><string>com.apple.HeapAccessMethod</string><key>HeapDataCompressionType</key><integer>1</integer><key>IDXIndexDataFields</key><dict><key>IDXVariableDataFields</key><array><dict><key>IDXDataFieldName</key><string>DCSBodyData</string><key>IDXDataSizeLength</key><integer>4</integer></dict></array></dict></dict>
</array>
</dict>
</plist>
)plist";

}  // namespace tarnwick::fuzz
