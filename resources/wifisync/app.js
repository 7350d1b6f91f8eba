"use strict";
// The Wi-Fi Sync page: lists the staging folder and uploads, moves and deletes in it through
// the server's endpoints. Names are only ever set as text, never parsed as markup.
(function () {
  let folder = "/";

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

  async function post(endpoint, fields) {
    const form = new FormData();
    for (const [key, value] of Object.entries(fields)) form.append(key, value);
    const response = await fetch(endpoint, {
      method: "POST",
      body: form,
      headers: { Accept: "application/json" },
    });
    if (!response.ok) throw new Error(await response.text());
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
    return (folder.endsWith("/") ? folder : folder + "/") + name;
  }

  function row(entry) {
    const isFolder = entry.path.endsWith("/");
    const tr = element("tr");
    tr.dataset.name = entry.name;
    const name = element("td", undefined, "name");
    const link = element("a", entry.name, isFolder ? "folder" : "file");
    link.title = entry.name;
    if (isFolder) {
      link.addEventListener("click", () => open(entry.path));
    } else {
      link.href = "/download?path=" + encodeURIComponent(entry.path);
    }
    name.appendChild(link);
    tr.appendChild(name);
    tr.appendChild(element("td", isFolder ? "" : sizeText(entry.size), "size"));
    const actions = element("td", undefined, "actions");
    const rename = element("button", "Move", "plain");
    rename.type = "button";
    rename.addEventListener("click", () => {
      const target = window.prompt("Move or rename to", entry.path.replace(/\/$/, ""));
      if (target) run(() => post("/move", { oldPath: entry.path, newPath: target }));
    });
    const remove = element("button", "Delete", "plain");
    remove.type = "button";
    remove.addEventListener("click", () => {
      if (window.confirm("Delete " + entry.name + "?"))
        run(() => post("/delete", { path: entry.path }));
    });
    actions.append(rename, remove);
    tr.appendChild(actions);
    return tr;
  }

  async function refresh() {
    const response = await fetch("/list?path=" + encodeURIComponent(folder), {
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
    $("where").textContent = folder;
    $("up").disabled = folder === "/";
  }

  function open(path) {
    folder = path;
    refresh();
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
      const form = new FormData();
      form.append("path", folder);
      form.append("files[]", file, file.name);
      request.send(form);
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
    $("up").addEventListener("click", () => {
      const parts = folder.split("/").filter((part) => part !== "");
      parts.pop();
      open("/" + parts.join("/") + (parts.length ? "/" : ""));
    });
    $("refresh").addEventListener("click", refresh);
    $("newFolder").addEventListener("click", () => {
      const name = window.prompt("New folder name");
      if (name) run(() => post("/create", { path: childPath(name) }));
    });
    refresh();
  }

  setUp();
})();
