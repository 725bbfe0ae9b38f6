#NAME "WordNet 3.0 (En-En)"
#INDEX_LANGUAGE "English"
#CONTENTS_LANGUAGE "English"
'hood
	[m1][p]noun[/p][/m]
	[m2] [trn][i](slang)[/i] a neighborhood[/trn][/m]
	[m3][com][c darkorchid]•[/c] [p]Usage Domain[/p]:[/m]
	[m4] <<slang>>, <<cant>>, <<jargon>>, <<lingo>>, <<argot>>, <<patois>>, <<vernacular>>[/com][/m]
	[m3][com][c darkgray]•[/c] [p]Hypernyms[/p]: <<vicinity>>, <<locality>>, <<neighborhood>>, <<neighbourhood>>, <<neck of the woods>>[/com][/m]
's Gravenhage
	[m1][p]noun[/p][/m]
	[m2] [trn]the site of the royal residence and the de facto capital in the western part of the Netherlands[/trn]; [trn]seat of the International Court of Justice[/trn][/m]
	[m3][com][c blue]•[/c] [p]Syn[/p]: <<The Hague>>, <<Den Haag>>[/com][/m]
	[m3][com][c darkgray]•[/c] [p]Instance Hypernyms[/p]: <<city>>, <<metropolis>>, <<urban center>>[/com][/m]
	[m3][com][c darkgray]•[/c] [p]Part Holonyms[/p]: <<Netherlands>>, <<The Netherlands>>, <<Kingdom of The Netherlands>>, <<Nederland>>, <<Holland>>[/com][/m]
'tween
	[m1][p]adverb[/p][/m]
	[m2] [trn]in between[/trn][/m]
	[m3]- [*][ex]two houses with a tree between[/ex][/*][/m]
	[m3][com][c blue]•[/c] [p]Syn[/p]: <<between>>[/com][/m]
'tween decks
	[m1][p]adverb[/p][/m]
	[m2] [trn]in the space between decks, on a ship[/trn][/m]
	[m3][com][c blue]•[/c] [p]Syn[/p]: <<between decks>>[/com][/m]
.22
	[m1][p]noun[/p][/m]
	[m2] [trn]a .22 caliber firearm [i](pistol or rifle)[/i][/trn][/m]
	[m3][com][c blue]•[/c] [p]Syn[/p]: <<twenty-two>>[/com][/m]
	[m3][com][c darkgray]•[/c] [p]Hypernyms[/p]: <<firearm>>, <<piece>>, <<small-arm>>[/com][/m]
	[m3][com][c darkgray]•[/c] [p]Hyponyms[/p]: <<twenty-two pistol>>, <<twenty-two rifle>>[/com][/m]
.22 caliber
	[m1][p]adjective[/p][/m]
	[m2] [trn]of or relating to the bore of a gun [i](or its ammunition)[/i] that measures twenty-two hundredths of an inch in diameter[/trn][/m]
	[m3]- [*][ex]a .22 caliber pistol[/ex][/*][/m]
	[m3][com][c blue]•[/c] [p]Syn[/p]: <<.22-caliber>>, <<.22 calibre>>, <<.22-calibre>>[/com][/m]
	[m3][com][c deepskyblue]•[/c] [p]Pertains to noun[/p]: <<calibre>> [c darkgray](for: <<.22-calibre>>)[/c], <<calibre>> [c darkgray](for: <<.22 calibre>>)[/c], <<caliber>> [c darkgray](for: <<.22-caliber>>)[/c], <<caliber>>[/com][/m]
.22 calibre
	[m1][p]adjective[/p][/m]
	[m2] [trn]of or relating to the bore of a gun [i](or its ammunition)[/i] that measures twenty-two hundredths of an inch in diameter[/trn][/m]
	[m3]- [*][ex]a .22 caliber pistol[/ex][/*][/m]
	[m3][com][c blue]•[/c] [p]Syn[/p]: <<.22 caliber>>, <<.22-caliber>>, <<.22-calibre>>[/com][/m]
	[m3][com][c deepskyblue]•[/c] [p]Pertains to noun[/p]: <<calibre>> [c darkgray](for: <<.22-calibre>>)[/c], <<calibre>>, <<caliber>> [c darkgray](for: <<.22-caliber>>)[/c], <<caliber>> [c darkgray](for: <<.22 caliber>>)[/c][/com][/m]
.22-caliber
	[m1][p]adjective[/p][/m]
	[m2] [trn]of or relating to the bore of a gun [i](or its ammunition)[/i] that measures twenty-two hundredths of an inch in di