#NAME "Sample Dictionary"
  #INDEX_LANGUAGE "German"
#CONTENTS_LANGUAGE "English"
#ICON_FILE "sample.bmp"

Café
cafe
	[m1][trn]a coffee house[/trn] [c darkred]\[old\][/c]
	[m2][ex]ein Café[/ex] <<Kaffee>>
Haus{e}
Häuser{ (plural)}
	[m1][p]n[/p] house [s]haus.wav[/s]

Haus
  [m1]second card
Apfel

	[m1]apple, told apart from its headword by a blank line
{only braces}
	[m1]a group without a headword
Birne
	[m1]pear
