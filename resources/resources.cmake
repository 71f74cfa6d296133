# Pictures and icon, compiled into the GUI library.
