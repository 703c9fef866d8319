// Command vc2influx-sim serves a scripted vCenter over HTTPS on 127.0.0.1 for the tests:
// the govmomi simulator with an inventory, performance data, sessions and faults taken
// from a scenario file.
package main

import (
	"crypto/tls"
	"encoding/json"
	"flag"
	"fmt"
	"log"
	"net"
	"net/http"
	"net/url"
	"os"
	"os/signal"
	"path/filepath"
	"syscall"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/simulator/vpx"
)

func main() {
	scenarioPath := flag.String("scenario", "", "scenario file (JSON)")
	dir := flag.String("dir", "", "directory for ca.pem, requests.jsonl, inventory.json and ready")
	untrusted := flag.Bool("untrusted", false, "serve a self-signed certificate not issued by ca.pem")
	limits := defaultRequestLimits
	flag.IntVar(&limits.elements, "max-request-elements", limits.elements,
		"refuse requests of more XML elements, as vCenter does (0: no limit)")
	flag.IntVar(&limits.bytes, "max-request-bytes", limits.bytes,
		"refuse request bodies of more bytes, as vCenter does (0: no limit)")
	flag.Parse()
	if *scenarioPath == "" || *dir == "" || flag.NArg() != 0 {
		flag.Usage()
		os.Exit(2)
	}
	if err := run(*scenarioPath, *dir, *untrusted, limits); err != nil {
		fmt.Fprintln(os.Stderr, "vc2influx-sim:", err)
		os.Exit(1)
	}
}

// newService makes the simulator holding the scenario's inventory and performance data.
func newService(sc *Scenario) (*simulator.Service, *Index, error) {
	svc := simulator.New(simulator.NewServiceInstance(vpx.ServiceContent, vpx.RootFolder))
	index, err := buildInventory(&sc.Inventory)
	if err != nil {
		return nil, nil, err
	}
	if err := installCustomAttributes(sc.CustomAttributes, index); err != nil {
		return nil, nil, err
	}
	if err := installStates(sc.States, index); err != nil {
		return nil, nil, err
	}
	installPerfManager(&sc.Perf, index)
	if err := installHistorical(sc.Historical, index); err != nil {
		return nil, nil, err
	}
	installPropertyCollector(index)
	if err := checkVanishRules(sc, index); err != nil {
		return nil, nil, err
	}
	svc.RegisterSDK(simulator.Map)
	return svc, index, nil
}

func run(scenarioPath, dir string, untrusted bool, limits requestLimits) error {
	sc, err := loadScenario(scenarioPath)
	if err != nil {
		return err
	}

	svc, index, err := newService(sc)
	if err != nil {
		return err
	}

	certs, err := makeCerts(untrusted)
	if err != nil {
		return err
	}
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		return err
	}
	addr := ln.Addr().String()
	// The simulator checks logins against Listen.User; the HTTP layer checks them too.
	svc.Listen = &url.URL{Scheme: "https", Host: addr, Path: "/sdk",
		User: url.UserPassword(sc.Credentials.User, sc.Credentials.Password)}

	reqlog, err := openRequestLog(filepath.Join(dir, "requests.jsonl"))
	if err != nil {
		return err
	}
	inventory, err := json.MarshalIndent(index.Objects, "", " ")
	if err != nil {
		return err
	}
	if err := writeFileAtomic(filepath.Join(dir, "inventory.json"), inventory); err != nil {
		return err
	}
	if err := writeFileAtomic(filepath.Join(dir, "ca.pem"), certs.caPEM); err != nil {
		return err
	}

	handler := newServer(svc, sc, reqlog)
	handler.composeFlag = filepath.Join(dir, "compose")
	handler.limits = limits
	handler.index = index
	if handler.rest, err = newRestServer(sc, index); err != nil {
		return err
	}
	srv := &http.Server{
		Handler:   handler,
		TLSConfig: &tls.Config{Certificates: []tls.Certificate{certs.server}, MinVersion: tls.VersionTLS12},
		// vCenter's SDK endpoint speaks HTTP/1.1; an empty map keeps HTTP/2 off.
		TLSNextProto: map[string]func(*http.Server, *tls.Conn, http.Handler){},
		ErrorLog:     log.New(os.Stderr, "http: ", log.LstdFlags),
	}
	served := make(chan error, 1)
	go func() { served <- srv.ServeTLS(ln, "", "") }()

	if err := writeFileAtomic(filepath.Join(dir, "ready"), []byte(addr)); err != nil {
		return err
	}

	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGTERM, syscall.SIGINT)
	select {
	case <-stop:
		_ = srv.Close()
		return nil
	case err := <-served:
		return err
	}
}
