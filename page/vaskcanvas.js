// Loaded before 3Dmol-min.js. Where OffscreenCanvas exists, 3Dmol draws each
// frame into one and hands it to the page canvas as a bitmap; in the
// program's engine that hand-over logs an error on every frame (dozens a
// second while spinning) and costs a copy per frame. Hiding the class makes
// 3Dmol draw straight into the page canvas, which every WebGL browser can do.
window.OffscreenCanvas = undefined;
