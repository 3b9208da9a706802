// Replaced by the window classes.
