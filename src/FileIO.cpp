// Reading reports and writing outputs safely.
