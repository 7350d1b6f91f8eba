"use strict";
// The Wi-Fi Sync page: lists the staging folder and uploads, moves and deletes in it through
// the server's endpoints. Names are only ever set as text, never parsed as markup. Requests
// name entries by the listing's "encodedPath", the exact bytes percent-encoded, so that names
// that are not UTF-8 (shown with replacement characters) can still be opened, moved and deleted.
(function () {
  // The open folder: encoded for requests, and as shown.
  let folder = "/";
  let folderShown = "/";

  const $ = (id) => document.getElementById(id);

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  function showMessage(text) {
    $("message").textContent = text || "";
  }

  function sizeText(bytes) {
    const units = ["B", "KB", "MB", "GB"];
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return (unit === 0 ? value : value.toFixed(1)) + " " + units[unit];
  }

  // Posts `fields`, whose values are already percent-encoded, as an urlencoded form.
  async function post(endpoint, fields) {
    const body = Object.entries(fields)
      .map(([key, value]) => key + "=" + value)
      .join("&");
    const response = await fetch(endpoint, {
      method: "POST",
      body: body,
      headers: {
        Accept: "application/json",
        "Content-Type": "application/x-www-form-urlencoded",
      },
    });
    if (!response.ok) throw new Error(await response.text());
  }

  // The bytes an encoded path stands for.
  function bytesOf(encoded) {
    const bytes = [];
    for (let i = 0; i < encoded.length; i += 1) {
      if (encoded[i] === "%") {
        bytes.push(parseInt(encoded.substr(i + 1, 2), 16));
        i += 2;
      } else {
        bytes.push(encoded.charCodeAt(i));
      }
    }
    return new Uint8Array(bytes);
  }

  // An upload form carrying the folder's exact bytes, which FormData could not: its string
  // fields are always UTF-8. The file name is escaped as forms do it.
  function uploadForm(file) {
    const random = new Uint8Array(12);
    crypto.getRandomValues(random);
    const boundary =
      "----TonewellForm" + Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
    const fileName = file.name
      .replace(/"/g, "%22")
      .replace(/\r/g, "%0D")
      .replace(/\n/g, "%0A");
    const body = new Blob([
      "--" + boundary + '\r\nContent-Disposition: form-data; name="path"\r\n\r\n',
      bytesOf(folder),
      "\r\n--" + boundary + '\r\nContent-Disposition: form-data; name="files[]"; filename="',
      fileName,
      '"\r\nContent-Type: application/octet-stream\r\n\r\n',
      file,
      "\r\n--" + boundary + "--\r\n",
    ]);
    return { body: body, type: "multipart/form-data; boundary=" + boundary };
  }

  async function run(action) {
    try {
      await action();
      showMessage("");
    } catch (error) {
      showMessage(error.message);
    }
    await refresh();
  }

  function childPath(name) {
    return (folder.endsWith("/") ? folder : folder + "/") + encodeURIComponent(name);
  }

  function row(entry) {
    const isFolder = entry.path.endsWith("/");
    const tr = element("tr");
    tr.dataset.name = entry.name;
    const name = element("td", undefined, "name");
    const link = element("a", entry.name, isFolder ? "folder" : "file");
    link.title = entry.name;
    if (isFolder) {
      link.addEventListener("click", () => open(entry.encodedPath, entry.path));
    } else {
      link.href = "/download?path=" + entry.encodedPath;
    }
    name.appendChild(link);
    tr.appendChild(name);
    tr.appendChild(element("td", isFolder ? "" : sizeText(entry.size), "size"));
    const actions = element("td", undefined, "actions");
    const rename = element("button", "Move", "plain");
    rename.type = "button";
    rename.addEventListener("click", () => {
      const target = window.prompt("Move or rename to", entry.path.replace(/\/$/, ""));
      if (target)
        run(() =>
          post("/move", { oldPath: entry.encodedPath, newPath: encodeURIComponent(target) }),
        );
    });
    const remove = element("button", "Delete", "plain");
    remove.type = "button";
    remove.addEventListener("click", () => {
      if (window.confirm("Delete " + entry.name + "?"))
        run(() => post("/delete", { path: entry.encodedPath }));
    });
    actions.append(rename, remove);
    tr.appendChild(actions);
    return tr;
  }

  async function refresh() {
    const response = await fetch("/list?path=" + folder, {
      headers: { Accept: "application/json" },
    });
    if (!response.ok) {
      showMessage(await response.text());
      return;
    }
    const entries = await response.json();
    const folders = entries.filter((entry) => entry.path.endsWith("/"));
    const files = entries.filter((entry) => !entry.path.endsWith("/"));
    const body = $("entries");
    body.replaceChildren(...folders.concat(files).map(row));
    $("where").textContent = folderShown;
    $("up").disabled = folder === "/";
  }

  function open(encoded, shown) {
    folder = encoded;
    folderShown = shown;
    refresh();
  }

  function parentOf(path) {
    const parts = path.split("/").filter((part) => part !== "");
    parts.pop();
    return "/" + parts.join("/") + (parts.length ? "/" : "");
  }

  function upload(file) {
    const item = element("li");
    const label = element("span", file.name);
    const bar = element("progress");
    bar.max = 1;
    bar.value = 0;
    const state = element("small", "");
    item.append(label, bar, state);
    $("uploads").appendChild(item);
    return new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.open("POST", "/upload");
      request.setRequestHeader("Accept", "application/json");
      request.upload.addEventListener("progress", (event) => {
        if (event.lengthComputable) bar.value = event.loaded / event.total;
      });
      request.addEventListener("load", () => {
        const ok = request.status >= 200 && request.status < 300;
        bar.value = ok ? 1 : bar.value;
        state.textContent = ok ? "Done" : request.responseText;
        item.className = ok ? "done" : "failed";
        resolve();
      });
      request.addEventListener("error", () => {
        state.textContent = "Connection lost";
        item.className = "failed";
        resolve();
      });
      const form = uploadForm(file);
      request.setRequestHeader("Content-Type", form.type);
      request.send(form.body);
    });
  }

  async function uploadAll(files) {
    await Promise.all(Array.from(files).map(upload));
    await refresh();
  }

  function setUp() {
    $("chooser").addEventListener("change", (event) => {
      uploadAll(event.target.files);
      event.target.value = "";
    });
    const drop = $("drop");
    drop.addEventListener("dragover", (event) => {
      event.preventDefault();
      drop.classList.add("over");
    });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (event) => {
      event.preventDefault();
      drop.classList.remove("over");
      uploadAll(event.dataTransfer.files);
    });
    $("up").addEventListener("click", () => open(parentOf(folder), parentOf(folderShown)));
    $("refresh").addEventListener("click", refresh);
    $("newFolder").addEventListener("click", () => {
      const name = window.prompt("New folder name");
      if (name) run(() => post("/create", { path: childPath(name) }));
    });
    refresh();
  }

  setUp();
})();
