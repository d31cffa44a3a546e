#!/usr/bin/env node
// Prints what an independent JAM library reads from a message base:
//   node read_jam.js BASE_PATH
// The base's texts are decoded as Big5, the board's own character set.
'use strict';

const JAM = require('fidonet-jam');

const basePath = process.argv[2];
if (!basePath) {
  process.stderr.write('usage: node read_jam.js BASE_PATH\n');
  process.exit(2);
}

const base = JAM(basePath);
const options = { defaultEncoding: 'big5' };
const lines = [];
const fail = (err) => {
  process.stderr.write(String(err && err.stack ? err.stack : err) + '\n');
  process.exit(1);
};

const hex8 = (n) => '0x' + n.toString(16).padStart(8, '0');
const two = (n) => String(n).padStart(2, '0');

base.readFixedHeaderInfoStruct((err) => {
  if (err) return fail(err);
  base.readJDX((err2) => {
    if (err2) return fail(err2);
    const fixed = base.fixedHeader;
    lines.push('signature ' + fixed.Signature.toString('hex'));
    lines.push('modcounter ' + fixed.modcounter + ' activemsgs ' + fixed.activemsgs +
               ' basemsgnum ' + fixed.basemsgnum);
    lines.push('messages ' + base.size());
    base.readAllHeaders((err3, headers) => {
      if (err3) return fail(err3);
      const next = (i) => {
        if (i >= headers.length) {
          process.stdout.write(lines.join('\n') + '\n');
          return;
        }
        const header = headers[i];
        const decoded = base.decodeHeader(header, options);
        const t = decoded.origTime;
        lines.push('message ' + (i + 1) + ' number ' + header.MessageNumber + ' revision ' + header.Revision +
                   ' attributes ' + hex8(header.Attribute));
        lines.push('written ' + t[0] + '-' + two(t[1]) + '-' + two(t[2]) + ' ' + two(t[3]) + ':' + two(t[4]) +
                   ':' + two(t[5]));
        lines.push('from ' + decoded.from);
        lines.push('to ' + decoded.to);
        lines.push('orig ' + decoded.origAddr + ' dest ' + decoded.toAddr);
        lines.push('subject ' + decoded.subj);
        lines.push('msgid ' + decoded.msgid);
        lines.push('pid ' + decoded.pid);
        const toCrc = base.crc32(decoded.to);
        lines.push('index finds receiver ' + (base.indexStructure[i].ToCRC === toCrc ? 'yes' : 'no'));
        base.numbersForMSGID(decoded.msgid, options, (err4, numbers) => {
          if (err4) return fail(err4);
          lines.push('msgid finds ' + JSON.stringify(numbers));
          base.decodeMessage(header, options, (err5, text) => {
            if (err5) return fail(err5);
            lines.push('text ' + JSON.stringify(text));
            next(i + 1);
          });
        });
      };
      next(0);
    });
  });
});
