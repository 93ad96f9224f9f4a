// What a file says of the molecule beyond its asymmetric unit: its
// assemblies (mmCIF _pdbx_struct_assembly, _pdbx_struct_assembly_gen and
// _pdbx_struct_oper_list; PDB REMARK 350's BIOMT records) and its crystal
// (CRYST1; mmCIF _cell and _symmetry / _space_group). Read from the text at
// load time, by looking for those categories and records alone, so a large
// file's atoms are not walked twice. Pure: text in, plain data out.
(function (root, factory) {
  var node = typeof module === "object" && module.exports;
  var api = factory(node ? require("./crystal.js") : root.VaskCrystal);
  if (node) module.exports = api;
  else root.VaskAssemblyData = api;
})(typeof self !== "undefined" ? self : this, function (Crystal) {
  "use strict";

  // An expression the file gives that cannot be read: told with its text.
  function DataError(message) {
    this.message = message;
  }
  DataError.prototype = Object.create(Error.prototype);
  DataError.prototype.name = "DataError";

  // An operator expression as the archive writes it: "1", "1,2,5", "1-60",
  // "(1-60)", "(1,2)(3,4)", "(X0)(1-60)". -> the lists of operator ids,
  // one list per parenthesised group (a product's factors, left first).
  function parseExpression(text) {
    var s = String(text).replace(/\s/g, "");
    if (s === "") throw new DataError("an operator expression is empty");
    var groups = [];
    if (s.charAt(0) !== "(") {
      groups.push(parseList(s, text));
      return groups;
    }
    var at = 0;
    while (at < s.length) {
      if (s.charAt(at) !== "(") throw new DataError("the operator expression '" + text + "' is not a list or a product of (lists)");
      var close = s.indexOf(")", at);
      if (close < 0) throw new DataError("the operator expression '" + text + "' has a ( without its )");
      groups.push(parseList(s.slice(at + 1, close), text));
      at = close + 1;
    }
    return groups;
  }

  function parseList(s, whole) {
    var out = [];
    s.split(",").forEach(function (item) {
      if (item === "" || /[()]/.test(item)) throw new DataError("the operator expression '" + whole + "' has an empty or odd item");
      var m = /^(\d+)-(\d+)$/.exec(item);
      if (!m) {
        out.push(item);
        return;
      }
      var lo = Number(m[1]), hi = Number(m[2]);
      if (hi < lo || hi - lo > 100000) throw new DataError("the operator range '" + item + "' runs backwards or is too long");
      for (var k = lo; k <= hi; k++) out.push(String(k));
    });
    return out;
  }

  // Every combination of a product's factors, each as the ids applied
  // right to left (the mmCIF dictionary's order): (1,2)(3,4) gives 1·3,
  // 1·4, 2·3, 2·4.
  var MOST_COPIES = 100000;

  function expand(groups) {
    var count = groups.reduce(function (n, list) { return n * list.length; }, 1);
    if (count > MOST_COPIES) {
      throw new DataError("an operator expression makes " + count.toLocaleString("en") + " copies, more than the " +
        MOST_COPIES.toLocaleString("en") + " the viewer takes");
    }
    var out = [[]];
    groups.forEach(function (list) {
      var next = [];
      out.forEach(function (prefix) { list.forEach(function (id) { next.push(prefix.concat([id])); }); });
      out = next;
    });
    return out;
  }

  function compose(p, q) {
    var r = [[0, 0, 0], [0, 0, 0], [0, 0, 0]], t = [0, 0, 0];
    for (var i = 0; i < 3; i++) {
      for (var j = 0; j < 3; j++) r[i][j] = p.r[i][0] * q.r[0][j] + p.r[i][1] * q.r[1][j] + p.r[i][2] * q.r[2][j];
      t[i] = p.r[i][0] * q.t[0] + p.r[i][1] * q.t[1] + p.r[i][2] * q.t[2] + p.t[i];
    }
    return { r: r, t: t };
  }

  // ---- CIF categories, found in the text ----

  // The values of a category as rows of { item: text } (items lower case;
  // "?" and "." as null), whether the file writes it as a loop or as pairs;
  // [] where it is absent.
  // index: the text's tagIndex, where it is asked for several.
  function category(text, name, index) {
    var start = locate(text, name, index);
    if (start < 0) return [];
    var before = text.slice(Math.max(0, start - 200), start).replace(/\s+$/, "");
    var loop = /(^|\s)loop_$/i.test(before);
    var toks = tokens(text, start);
    var prefix = "_" + name.toLowerCase() + ".";
    var tags = [];
    var tok;
    if (!loop) {
      var row = {};
      for (;;) {
        tok = toks();
        if (!tok || tok.quoted || tok.value.toLowerCase().indexOf(prefix) !== 0) break;
        var value = toks();
        if (!value) break;
        row[tok.value.slice(prefix.length).toLowerCase()] = nullable(value);
      }
      return [row];
    }
    for (;;) {
      tok = toks();
      if (!tok || tok.quoted || tok.value.toLowerCase().indexOf(prefix) !== 0) break;
      tags.push(tok.value.slice(prefix.length).toLowerCase());
    }
    var rows = [], current = {}, col = 0;
    while (tok && !(!tok.quoted && /^(_|loop_$|data_|save_|global_$|stop_$)/i.test(tok.value))) {
      current[tags[col]] = nullable(tok);
      if (++col === tags.length) {
        rows.push(current);
        current = {};
        col = 0;
      }
      tok = toks();
    }
    return rows;
  }

  // Where each category's first tag stands: one walk from one line that
  // starts with _ to the next, which passes over the atoms' rows (none
  // starts so) at the speed of a search, not a letter at a time. By the
  // category's name in lower case.
  function tagIndex(text) {
    var found = new Map();
    function add(at) {
      var dot = text.indexOf(".", at);
      var eol = text.indexOf("\n", at);
      if (dot < 0 || (eol >= 0 && dot > eol) || dot - at > 80) return;
      var name = text.slice(at + 1, dot).toLowerCase();
      if (!found.has(name)) found.set(name, at);
    }
    if (text.charCodeAt(0) === 95) add(0);
    for (var nl = text.indexOf("\n_"); nl >= 0; nl = text.indexOf("\n_", nl + 1)) add(nl + 1);
    return found;
  }

  function locate(text, name, index) {
    var at = (index || tagIndex(text)).get(name);
    return at === undefined ? -1 : at;
  }

  function nullable(tok) {
    return !tok.quoted && (tok.value === "?" || tok.value === ".") ? null : tok.value;
  }

  // CIF's tokens from `at`: blanks, # comments, 'quoted' and "quoted"
  // values (closed by the quote before a blank) and ;text fields.
  function tokens(text, at) {
    var n = text.length, pos = at;
    return function () {
      for (;;) {
        while (pos < n && text.charCodeAt(pos) <= 32) pos++;
        if (pos >= n) return null;
        var c = text.charAt(pos);
        if (c === "#") {
          var nl = text.indexOf("\n", pos);
          pos = nl < 0 ? n : nl + 1;
          continue;
        }
        var lineStart = pos === 0 || text.charAt(pos - 1) === "\n" || text.charAt(pos - 1) === "\r";
        if (c === ";" && lineStart) {
          var close = text.indexOf("\n;", pos);
          if (close < 0) return null;
          var v = text.slice(pos + 1, close).replace(/\r$/, "");
          pos = close + 2;
          return { value: v.trim(), quoted: true };
        }
        if (c === "'" || c === '"') {
          var q = pos + 1;
          for (;;) {
            q = text.indexOf(c, q);
            if (q < 0) return null;
            if (q + 1 >= n || text.charCodeAt(q + 1) <= 32) break;
            q++;
          }
          var quoted = text.slice(pos + 1, q);
          pos = q + 1;
          return { value: quoted, quoted: true };
        }
        var s = pos;
        while (pos < n && text.charCodeAt(pos) > 32) pos++;
        return { value: text.slice(s, pos), quoted: false };
      }
    };
  }

  function num(v) {
    return v === null || v === undefined ? NaN : parseFloat(v);
  }

  function operatorFromRow(row) {
    var r = [[0, 0, 0], [0, 0, 0], [0, 0, 0]], t = [0, 0, 0];
    for (var i = 0; i < 3; i++) {
      for (var j = 0; j < 3; j++) r[i][j] = num(row["matrix[" + (i + 1) + "][" + (j + 1) + "]"]);
      t[i] = num(row["vector[" + (i + 1) + "]"]);
    }
    for (i = 0; i < 3; i++) {
      if (!isFinite(t[i]) || !r[i].every(isFinite)) throw new DataError("operator " + row.id + " of _pdbx_struct_oper_list has a matrix or vector value that is not a number");
    }
    return { r: r, t: t };
  }

  function readCif(text) {
    var out = { assemblies: [], byLabel: true, crystal: null };
    var opers = new Map();
    var index = tagIndex(text);
    category(text, "pdbx_struct_oper_list", index).forEach(function (row) {
      if (row.id !== undefined && row.id !== null) opers.set(row.id, operatorFromRow(row));
    });
    var gens = category(text, "pdbx_struct_assembly_gen", index);
    category(text, "pdbx_struct_assembly", index).forEach(function (row) {
      if (row.id === undefined || row.id === null) return;
      var assembly = { id: row.id, details: row.details || null, gens: [] };
      gens.forEach(function (g) {
        if (g.assembly_id !== row.id || !g.oper_expression) return;
        var chains = String(g.asym_id_list || "").split(",").map(function (c) { return c.trim(); })
          .filter(function (c) { return c !== ""; });
        assembly.gens.push({ chains: chains, operators: operatorsOf(g.oper_expression, opers) });
      });
      out.assemblies.push(assembly);
    });
    var c = category(text, "cell", index)[0] || {};
    var sym = category(text, "symmetry", index)[0] || {};
    var sg = category(text, "space_group", index)[0] || {};
    out.crystal = crystalOf(num(c.length_a), num(c.length_b), num(c.length_c), num(c.angle_alpha),
      num(c.angle_beta), num(c["angle_gamma"]),
      [sym["space_group_name_h-m"], sg["name_h-m_alt"], sym.int_tables_number, sg.it_number]);
    return out;
  }

  // The operators of an expression, products composed: [{ id, r, t }].
  function operatorsOf(expression, opers) {
    return expand(parseExpression(expression)).map(function (ids) {
      var m = null;
      ids.forEach(function (id) {
        var op = opers.get(id);
        if (!op) throw new DataError("the operator expression '" + expression + "' names operator " + id + ", which _pdbx_struct_oper_list does not list");
        m = m ? compose(m, op) : op;
      });
      return { id: ids.length > 1 ? "(" + ids.join(")(") + ")" : ids[0], r: m.r, t: m.t };
    });
  }

  function crystalOf(a, b, c, alpha, beta, gamma, names) {
    var theCell = Crystal.cell(a, b, c, alpha, beta, gamma);
    if (!theCell) return null;
    var named = null, group = null;
    for (var i = 0; i < names.length && !group; i++) {
      if (names[i] === undefined || names[i] === null) continue;
      named = named || names[i];
      group = Crystal.findSpaceGroup(names[i], gamma);
    }
    return { cell: theCell, spaceGroup: group, named: named };
  }

  // ---- PDB records ----

  // The first of the words, each looked for only before the first found.
  function firstOf(text, words) {
    var first = -1;
    words.forEach(function (w) {
      var at = (first < 0 ? text : text.slice(0, first)).indexOf(w);
      if (at >= 0) first = at;
    });
    return first;
  }

  function readPdb(text) {
    var out = { assemblies: [], byLabel: false, crystal: null };
    var current = null, gen = null, rows = {};
    var re = /^(REMARK 350.*|CRYST1.*)$/gm;
    // The records stand before the atoms.
    var atoms = firstOf(text, ["\nATOM  ", "\nHETATM", "\nMODEL "]);
    var head = atoms < 0 ? text : text.slice(0, atoms + 1);
    var m;
    while ((m = re.exec(head))) {
      var line = m[1].replace(/\r$/, "");
      if (line.indexOf("CRYST1") === 0) {
        var f = function (s, e) { return parseFloat(line.slice(s, e)); };
        out.crystal = crystalOf(f(6, 15), f(15, 24), f(24, 33), f(33, 40), f(40, 47), f(47, 54), [line.slice(55, 66).trim()]);
        continue;
      }
      var body = line.slice(10);
      var b = /^\s*BIOMOLECULE:\s*(\S+)/.exec(body);
      if (b) {
        current = { id: b[1], details: null, gens: [] };
        out.assemblies.push(current);
        gen = null;
        continue;
      }
      if (!current) continue;
      var chains = /^\s*(?:APPLY THE FOLLOWING TO CHAINS|AND CHAINS):\s*(.*)$/.exec(body);
      if (chains) {
        if (/APPLY/.test(body) || !gen) {
          gen = { chains: [], operators: [] };
          current.gens.push(gen);
          rows = {};
        }
        chains[1].split(",").forEach(function (c) {
          c = c.trim();
          if (c !== "") gen.chains.push(c);
        });
        continue;
      }
      var bio = /^\s*BIOMT([123])\s+(\S+)/.exec(body);
      if (bio && gen) {
        var row = Number(bio[1]) - 1, id = bio[2];
        var values = line.slice(23).trim().split(/\s+/).map(Number);
        if (values.length < 4 || !values.slice(0, 4).every(isFinite)) {
          throw new DataError("a BIOMT" + bio[1] + " record of operator " + id + " does not hold four numbers");
        }
        var op = rows[id];
        if (!op) {
          op = rows[id] = { id: id, r: [null, null, null], t: [0, 0, 0] };
          gen.operators.push(op);
        }
        op.r[row] = values.slice(0, 3);
        op.t[row] = values[3];
      }
    }
    out.assemblies.forEach(function (a) {
      a.gens.forEach(function (g) {
        g.operators.forEach(function (op) {
          if (op.r.some(function (r) { return r === null; })) throw new DataError("operator " + op.id + " of biomolecule " + a.id + " lacks one of its three BIOMT rows");
        });
      });
    });
    return out;
  }

  // What `format`'s text says beyond its atoms: { assemblies: [{ id, gens:
  // [{ chains, operators: [{ id, r, t }] }] }], byLabel (the gens name
  // mmCIF's label chains), crystal: { cell, spaceGroup, named } or null }.
  // null for a format that says none of it. Throws DataError.
  function read(text, format) {
    if (format === "cif") return readCif(text);
    if (format === "pdb") return readPdb(text);
    return null;
  }

  // The atoms of each chain the gens name (mmCIF's label chains where
  // byLabel), by index: for copies() to be asked of several assemblies.
  function chainIndex(atoms, byLabel) {
    var byChain = new Map();
    for (var i = 0; i < atoms.length; i++) {
      var a = atoms[i];
      var key = byLabel && a.lchain !== undefined ? a.lchain : a.chain;
      var list = byChain.get(key);
      if (!list) byChain.set(key, list = []);
      list.push(i);
    }
    return byChain;
  }

  // The copies of an assembly over a molecule's atoms: one per operator
  // (the gens that apply the same operator give one copy), each the atoms
  // of the chains its gens name. -> [{ id, r, t, atoms: [index, ...] }].
  // index: chainIndex(atoms, byLabel), where already made.
  function copies(assembly, atoms, byLabel, index) {
    var byChain = index || chainIndex(atoms, byLabel);
    var out = [], byOp = new Map();
    assembly.gens.forEach(function (gen) {
      gen.operators.forEach(function (op) {
        var copy = byOp.get(op.id);
        if (!copy) {
          copy = { id: op.id, r: op.r, t: op.t, chains: new Set() };
          byOp.set(op.id, copy);
          out.push(copy);
        }
        gen.chains.forEach(function (c) { copy.chains.add(c); });
      });
    });
    out.forEach(function (copy) {
      var picked = [];
      copy.chains.forEach(function (c) {
        var list = byChain.get(c);
        if (list) for (var k = 0; k < list.length; k++) picked.push(list[k]);
      });
      picked.sort(function (p, q) { return p - q; });
      copy.atoms = picked;
      delete copy.chains;
    });
    return out.filter(function (copy) { return copy.atoms.length > 0; });
  }

  return {
    DataError: DataError, parseExpression: parseExpression, expand: expand, category: category,
    read: read, copies: copies, chainIndex: chainIndex, compose: compose
  };
});
