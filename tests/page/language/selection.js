'use strict';
// The selection module the statements are tested with: the page's own.
module.exports = require('../../../page/language/selection/selection.js');
