// Placeholder: the POSIX files layer comes with the foundation work.
