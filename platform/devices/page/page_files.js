// The program's files on the page: its data files, read-only, and the drawing's journal,
// a device that hands the page what the program writes to it. The page names them in
// Module['pageFiles'] (a path and its bytes, or a path and the function that takes what
// is written), before the program starts. A device that can be shortened (undo takes
// keys back from the journal) has `size()` and `truncate(length)` beside: it is then a
// file that only the program writes, of that length, which ftruncate shortens. Nothing
// else exists: a general file system's start-up code would cost the first frame more
// than reading these few files ever does.
mergeInto(LibraryManager.library, {
  $pageFiles: {
    open: [],  // the descriptors from 3 on: {file, position} or {device}
    byPath: function (pointer) {
      var path = UTF8ToString(pointer).replace(/^(\.\/)+/, '');
      if (path.charAt(0) !== '/') path = '/' + path;
      var files = Module['pageFiles'] || {};
      return Object.prototype.hasOwnProperty.call(files, path) ? files[path] : undefined;
    },
    byDescriptor: function (fd) { return fd >= 3 ? pageFiles.open[fd - 3] : undefined; },
    writeStatus: function (buffer, kept) {
      HEAPU8.fill(0, buffer, buffer + {{{ C_STRUCTS.stat.__size__ }}});
      var device = typeof kept === 'function';
      var shortened = device && typeof kept.truncate === 'function';
      // A device anyone may write (0666), a file anyone may read (0444).
      var mode = shortened ? {{{ cDefine('S_IFREG') }}} | 438 :
        device ? {{{ cDefine('S_IFCHR') }}} | 438 : {{{ cDefine('S_IFREG') }}} | 292;
      var size = shortened ? kept.size() : device ? 0 : kept.length;
      {{{ makeSetValue('buffer', C_STRUCTS.stat.st_mode, 'mode', 'i32') }}};
      {{{ makeSetValue('buffer', C_STRUCTS.stat.st_nlink, '1', 'i32') }}};
      {{{ makeSetValue('buffer', C_STRUCTS.stat.st_size, 'size', 'i64') }}};
      {{{ makeSetValue('buffer', C_STRUCTS.stat.st_blksize, '4096', 'i32') }}};
      return 0;
    },
    // The program's messages (standard output and error) go to the browser's console,
    // a line at a time.
    lines: {1: '', 2: ''},
    say: function (fd, text) {
      var lines = (pageFiles.lines[fd] + text).split('\n');
      pageFiles.lines[fd] = lines.pop();
      lines.forEach(fd === 1 ? out : err);
    },
    // At the program's end: what its streams still hold, then an unfinished last line.
    flush: function () {
#if hasExportedFunction('___stdio_exit')
      ___stdio_exit();
#endif
      [1, 2].forEach(function (fd) { if (pageFiles.lines[fd]) pageFiles.say(fd, '\n'); });
    },
  },

  __syscall_open__deps: ['$pageFiles'],
  __syscall_open: function (path, flags, varargs) {
    var kept = pageFiles.byPath(path);
    var writing = (flags & {{{ cDefine('O_ACCMODE') }}}) !== {{{ cDefine('O_RDONLY') }}};
    if (kept === undefined)
      return -(flags & {{{ cDefine('O_CREAT') }}} ? {{{ cDefine('EROFS') }}} : {{{ cDefine('ENOENT') }}});
    if ((flags & {{{ cDefine('O_CREAT') }}}) && (flags & {{{ cDefine('O_EXCL') }}})) return -{{{ cDefine('EEXIST') }}};
    var device = typeof kept === 'function';
    if (writing !== device) return -{{{ cDefine('EACCES') }}};
    var free = pageFiles.open.indexOf(null);
    if (free < 0) free = pageFiles.open.length;
    pageFiles.open[free] = device ? {device: kept} : {file: kept, position: 0};
    return free + 3;
  },
  __syscall_fstat64__deps: ['$pageFiles'],
  __syscall_fstat64: function (fd, buffer) {
    var open = pageFiles.byDescriptor(fd);
    if (!open) return -{{{ cDefine('EBADF') }}};
    return pageFiles.writeStatus(buffer, open.device || open.file);
  },
  __syscall_fstatat64__deps: ['$pageFiles'],
  __syscall_fstatat64: function (dirfd, path, buffer, flags) {
    var kept = pageFiles.byPath(path);
    if (kept === undefined) return -{{{ cDefine('ENOENT') }}};
    return pageFiles.writeStatus(buffer, kept);
  },
  __syscall_getcwd: function (buffer, size) {
    if (size < 2) return -{{{ cDefine('ERANGE') }}};
    stringToUTF8('/', buffer, size);
    return buffer;
  },
  // No links: the program finds its data files in its current folder.
  __syscall_readlink__deps: ['$pageFiles'],
  __syscall_readlink: function (path, buffer, size) {
    return -(pageFiles.byPath(path) === undefined ? {{{ cDefine('ENOENT') }}} : {{{ cDefine('EINVAL') }}});
  },
  __syscall_unlink__deps: ['$pageFiles'],
  __syscall_unlink: function (path) {
    return -(pageFiles.byPath(path) === undefined ? {{{ cDefine('ENOENT') }}} : {{{ cDefine('EACCES') }}});
  },
  __syscall_ftruncate64__deps: ['$pageFiles'],
  __syscall_ftruncate64: function (fd, {{{ defineI64Param('length') }}}) {
    {{{ receiveI64ParamAsI32s('length') }}}
    var open = pageFiles.byDescriptor(fd);
    if (!open) return -{{{ cDefine('EBADF') }}};
    if (!open.device || typeof open.device.truncate !== 'function') return -{{{ cDefine('EINVAL') }}};
    var length = length_high * 0x100000000 + (length_low >>> 0);
    if (!(length >= 0 && length <= open.device.size())) return -{{{ cDefine('EINVAL') }}};
    open.device.truncate(length);
    return 0;
  },
  // A device takes every write at its end, as a file opened to append does: the program
  // asks, to know whether a shortened journal needs its position set to the new end.
  // Whatever else it asks (close-on-exec), or asks of the standard streams, means
  // nothing here.
  __syscall_fcntl64__deps: ['$pageFiles'],
  __syscall_fcntl64: function (fd, cmd, varargs) {
    var open = pageFiles.byDescriptor(fd);
    if (cmd !== {{{ cDefine('F_GETFL') }}} || !open) return 0;
    return open.device ? {{{ cDefine('O_WRONLY') }}} | {{{ cDefine('O_APPEND') }}} : {{{ cDefine('O_RDONLY') }}};
  },

  __syscall_fdatasync__deps: ['$pageFiles'],
  __syscall_fdatasync: function (fd) { return pageFiles.byDescriptor(fd) ? 0 : -{{{ cDefine('EBADF') }}}; },

  fd_read__deps: ['$pageFiles'],
  fd_read: function (fd, iov, iovcnt, pnum) {
    var open = pageFiles.byDescriptor(fd);
    if (!open || !open.file) return {{{ cDefine('EBADF') }}};
    var total = 0;
    for (var i = 0; i < iovcnt; i++, iov += {{{ C_STRUCTS.iovec.__size__ }}}) {
      var base = {{{ makeGetValue('iov', C_STRUCTS.iovec.iov_base, 'i32') }}};
      var length = {{{ makeGetValue('iov', C_STRUCTS.iovec.iov_len, 'i32') }}};
      var part = open.file.subarray(open.position, open.position + length);
      HEAPU8.set(part, base);
      open.position += part.length;
      total += part.length;
      if (part.length < length) break;
    }
    {{{ makeSetValue('pnum', 0, 'total', 'i32') }}};
    return 0;
  },
  fd_write__deps: ['$pageFiles'],
  fd_write__postset: function () { addAtExit('pageFiles.flush()'); },
  fd_write: function (fd, iov, iovcnt, pnum) {
    var open = pageFiles.byDescriptor(fd);
    if (fd !== 1 && fd !== 2 && !(open && open.device)) return {{{ cDefine('EBADF') }}};
    var total = 0;
    for (var i = 0; i < iovcnt; i++, iov += {{{ C_STRUCTS.iovec.__size__ }}}) {
      var base = {{{ makeGetValue('iov', C_STRUCTS.iovec.iov_base, 'i32') }}};
      var length = {{{ makeGetValue('iov', C_STRUCTS.iovec.iov_len, 'i32') }}};
      if (open) open.device(HEAPU8.subarray(base, base + length));
      else pageFiles.say(fd, UTF8ArrayToString(HEAPU8.subarray(base, base + length), 0));
      total += length;
    }
    {{{ makeSetValue('pnum', 0, 'total', 'i32') }}};
    return 0;
  },
  fd_seek__deps: ['$pageFiles'],
  fd_seek: function (fd, {{{ defineI64Param('offset') }}}, whence, newOffset) {
    {{{ receiveI64ParamAsI32s('offset') }}}
    var open = pageFiles.byDescriptor(fd);
    if (!open) return {{{ cDefine('EBADF') }}};
    if (!open.file) return {{{ cDefine('ESPIPE') }}};
    var offset = offset_high * 0x100000000 + (offset_low >>> 0);
    var from = whence === {{{ cDefine('SEEK_SET') }}} ? 0 : whence === {{{ cDefine('SEEK_CUR') }}} ? open.position :
      whence === {{{ cDefine('SEEK_END') }}} ? open.file.length : NaN;
    var position = from + offset;
    if (!(position >= 0 && position <= Number.MAX_SAFE_INTEGER)) return {{{ cDefine('EINVAL') }}};
    open.position = position;
    {{{ makeSetValue('newOffset', '0', 'position', 'i64') }}};
    return 0;
  },
  fd_close__deps: ['$pageFiles'],
  fd_close: function (fd) {
    if (fd < 3) return 0;
    if (!pageFiles.byDescriptor(fd)) return {{{ cDefine('EBADF') }}};
    pageFiles.open[fd - 3] = null;
    return 0;
  },
});
