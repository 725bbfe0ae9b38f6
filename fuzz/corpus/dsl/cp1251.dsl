#NAME "Словарь"
дом
	house
