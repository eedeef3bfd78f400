"""The build's own tools that are Python: the one reader of PE files
(pe_file.py) and the step after the link that uses it (load_config.py).
Run from the checkout's root, as every Python command is
(python3 -m tools.load_config)."""
