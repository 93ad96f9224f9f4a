// What the vask program tells the page before the page's own scripts run:
// where the command file is (window.vaskCommandFile) and, on the load that
// follows a renderer death, why the view was rebuilt (window.vaskRestart).
// The program answers this address itself, with the same files the page is
// served; in a plain browser this file sets nothing, and the page reads
// vaskcmd.js beside itself.
